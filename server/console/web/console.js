'use strict';
// The operator console's page. Every text from the server goes into the page as text
// (textContent, text nodes), never as markup.
(() => {
  const $ = (id) => document.getElementById(id);
  let csrf = '';
  let source = null;
  let watched = 0;
  let metrics = {t: [], series: {}};
  let events = [];
  let gamelog = null;

  // el('td', {class: 'x'}, 'text', child...) with text nodes only.
  function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'class') e.className = v;
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v);
    }
    for (const c of children) {
      if (c === null || c === undefined) continue;
      e.append(typeof c === 'string' || typeof c === 'number' ? document.createTextNode(String(c)) : c);
    }
    return e;
  }
  function fill(tbody, rows) {
    tbody.replaceChildren(...rows);
  }
  function svg(tag, attrs) {
    const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    return e;
  }
  function time(unix) {
    return unix ? new Date(unix * 1000).toISOString().replace('T', ' ').slice(0, 19) : '';
  }
  function say(text, ok) {
    const m = $('message');
    m.textContent = text;
    m.className = ok ? 'ok' : 'bad';
  }

  async function api(path, body) {
    const opts = body === undefined ? {} : {
      method: 'POST',
      headers: {'Content-Type': 'application/json', 'X-CSRF-Token': csrf},
      body: JSON.stringify(body),
    };
    const res = await fetch('/admin/api/' + path, {credentials: 'same-origin', ...opts});
    let data = null;
    try {
      data = await res.json();
    } catch {
      data = {error: 'the server answered ' + res.status};
    }
    if (res.status === 401 && path !== 'login') showLogin('The session ended: log in again.');
    return {ok: res.ok, status: res.status, data};
  }

  // ---- login ----
  function showLogin(why) {
    if (source) source.close();
    source = null;
    $('app').hidden = true;
    $('login').hidden = false;
    $('login-error').textContent = why || '';
  }
  $('login-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const r = await api('login', {token: $('login-token').value, name: $('login-name').value});
    $('login-token').value = '';
    if (!r.ok) return showLogin(r.data.error || 'refused');
    start(r.data);
  });
  $('logout').addEventListener('click', async () => {
    await api('logout', {});
    showLogin('Logged out.');
  });

  function start(session) {
    csrf = session.csrf;
    $('who').textContent = session.who;
    $('login').hidden = true;
    $('app').hidden = false;
    connect();
    refreshAudit();
    refreshTickets();
  }

  // ---- tabs ----
  for (const b of document.querySelectorAll('#tabs button')) {
    b.addEventListener('click', () => show(b.dataset.view));
  }
  function show(view) {
    for (const b of document.querySelectorAll('#tabs button')) b.classList.toggle('active', b.dataset.view === view);
    for (const s of document.querySelectorAll('.view')) s.hidden = s.id !== 'view-' + view;
    if (view === 'audit') refreshAudit();
    if (view === 'figures') {
      refreshTickets();
      drawCharts();
    }
  }

  // ---- the live stream ----
  function connect() {
    if (source) source.close();
    source = new EventSource('/admin/api/stream' + (watched ? '?room=' + watched : ''));
    source.addEventListener('open', () => live(true));
    source.addEventListener('error', async () => {
      live(false);
      // A stream refused for its session: back to the login.
      const r = await api('session');
      if (!r.ok && source) source.close();
    });
    source.addEventListener('overview', (e) => drawOverview(JSON.parse(e.data)));
    source.addEventListener('table', (e) => drawLiveTable(JSON.parse(e.data)));
    source.addEventListener('events', (e) => addEvents(JSON.parse(e.data)));
    source.addEventListener('metrics', (e) => addMetrics(JSON.parse(e.data)));
  }
  function live(on) {
    const b = $('live');
    b.textContent = on ? 'live' : 'reconnecting';
    b.className = 'badge ' + (on ? 'on' : 'off');
  }
  function watch(room) {
    watched = room;
    connect();
    show('table');
  }

  // ---- world ----
  function drawOverview(o) {
    $('instance').textContent = 'process ' + o.instance + ' · ' + o.online + ' here' + (o.remote ? ', ' + o.remote + ' on other processes' : '');
    const per = new Map();
    for (const p of o.players) {
      const key = p.process !== o.instance ? 'other processes' : p.channel ? 'channel ' + p.channel : 'no channel yet';
      const c = per.get(key) || {online: 0, table: 0};
      c.online++;
      if (p.room) c.table++;
      per.set(key, c);
    }
    fill($('channels').tBodies[0], [...per.entries()].sort().map(([k, c]) => el('tr', {}, el('td', {}, k), el('td', {}, c.online), el('td', {}, c.table))));
    o.rooms.sort((x, y) => x.channel - y.channel || x.idx - y.idx);
    o.players.sort((x, y) => (x.process === y.process ? 0 : x.process === o.instance ? -1 : 1) || x.channel - y.channel || x.seq - y.seq);
    const roomRows = o.rooms.map((r) => {
      // Another process's room: what its host announces; its table and its closing are there.
      const here = r.process === o.instance;
      const seats = r.seats.slice(0, r.max).map((s, i) => (s.seq ? i + ': ' + (s.nick || '#' + s.seq) + (s.dummy ? ' (computer)' : '') + (s.ready ? ' ✓' : '') : i + ': —'));
      if (!here && r.dummies) seats.push(r.dummies + ' computer');
      const flags = [r.item ? 'items' : 'no items', r.team ? 'team' : 'single'].join(', ');
      const state = !r.playing ? 'waiting' : here ? 'playing game ' + r.game + ', ' + r.moves + ' moves' : 'playing';
      return el('tr', {'data-room': r.idx, 'data-process': r.process, class: here ? '' : 'elsewhere'},
        el('td', {}, r.idx), el('td', {}, r.channel), el('td', {}, r.title),
        el('td', {}, ...seats.flatMap((s) => [s, el('br')])),
        el('td', {}, r.fee), el('td', {}, flags), el('td', {}, state), el('td', {}, r.process),
        here
          ? el('td', {},
            el('button', {type: 'button', class: 'watch', onclick: () => watch(r.idx)}, 'watch'), ' ',
            el('button', {type: 'button', class: 'close-room', onclick: () => closeRoom(r.idx)}, 'close'))
          : el('td', {class: 'host-only'}, 'watch or close on the console of ' + r.process));
    });
    if (o.rooms_not_shown) roomRows.push(el('tr', {}, el('td', {colspan: 9}, 'and ' + o.rooms_not_shown + ' more rooms of other processes')));
    fill($('rooms').tBodies[0], roomRows);
    $('player-count').textContent = '(' + o.players.length + ')';
    const shown = o.players.slice(0, 300);
    const rows = shown.map((p) => el('tr', {},
      el('td', {class: 'nick'}, p.nick || ''), el('td', {}, p.seq), el('td', {}, p.channel || ''),
      el('td', {}, p.room > 0 ? p.room + ' (slot ' + p.slot + ')' : p.room < 0 ? 'at a table' : ''), el('td', {}, p.process)));
    if (o.players.length > shown.length) rows.push(el('tr', {}, el('td', {colspan: 5}, 'and ' + (o.players.length - shown.length) + ' more')));
    fill($('players').tBodies[0], rows);
  }

  // ---- tables ----
  const SUITS = ['♠', '♥', '♦', '♣'];
  const RANKS = ['A', '2', '3', '4', '5', '6', '7', '8', '9', '10', 'J', 'Q', 'K'];
  function cardText(c) {
    if (c === 53) return 'JK5';
    if (c === 54) return 'JK10';
    if (c >= 1 && c <= 52) return RANKS[Math.floor((c - 1) / 4)] + SUITS[(c - 1) % 4];
    return '?' + c;
  }
  function card(c) {
    const suit = (c - 1) % 4;
    return el('span', {class: 'card' + (c > 52 ? ' joker' : suit === 1 || suit === 2 ? ' red' : '')}, cardText(c));
  }
  function describe(line) {
    let m;
    try {
      m = JSON.parse(line);
    } catch {
      return line;
    }
    if (m && m.msg && typeof m.msg === 'object') m = m.msg;
    // reported_hash: the sender's table before this line, where it was not the replica's.
    const hashes = m.reported_hash ? ' — his table ' + m.reported_hash + ' had parted from the replica' : '';
    if (Array.isArray(m.hit_card)) {
      const [seq, slot, c, suit] = m.hit_card;
      const what = c === 99 ? 'draws' : 'plays ' + cardText(c) + (suit >= 0 && suit < 4 && (c - 1) % 4 !== suit ? ', names ' + SUITS[suit] : '');
      return '#' + seq + ' slot ' + slot + ' ' + what + hashes;
    }
    if (m.item_seq !== undefined) return '#' + m.hit_seq + ' slot ' + m.pos + ' uses item ' + m.item_seq + hashes;
    if (m.left !== undefined) return 'slot ' + m.left + ' left' + hashes;
    if (Array.isArray(m.cards)) return 'deal';
    return line;
  }
  // A table: the room's seats (names) around the replica's state.
  function drawTable(seats, t) {
    const felt = el('div', {class: 'felt'});
    const areas = ['s0', 's1', 's2', 's3'];
    for (let slot = 0; slot < 4; slot++) {
      const h = t.hands[slot];
      const who = seats && seats[slot] && seats[slot].seq ? (seats[slot].nick || '#' + seats[slot].seq) : h.seated ? 'slot ' + slot : '—';
      const marks = [h.dummy ? 'computer' : '', h.lost ? 'out' : '', h.left ? 'left' : '', t.turn === slot ? 'to move' : ''].filter(Boolean).join(', ');
      felt.append(el('div', {class: 'seat ' + areas[slot] + (t.turn === slot ? ' turn' : '') + (h.lost ? ' lost' : '') + (h.left ? ' left' : ''), 'data-slot': slot},
        el('div', {class: 'name'}, slot + ': ' + who), el('div', {}, h.cards.length + ' cards' + (marks ? ' · ' + marks : '')),
        el('div', {class: 'cards'}, ...h.cards.map(card))));
    }
    felt.append(el('div', {class: 'mid'},
      el('div', {}, 'pile'), el('div', {class: 'cards pile'}, ...t.pile.map(card)),
      el('div', {}, 'draw pile: ' + t.draw_pile + ' · attack: ' + t.attack + ' · ' + (t.forward ? 'clockwise' : 'counter-clockwise')),
      el('div', {}, 'move ' + t.hit_seq + (t.suit >= 0 && t.suit < 4 ? ' · suit named ' + SUITS[t.suit] : '') + (t.playing ? '' : ' · over, winner slot ' + t.winner)),
      el('div', {class: 'hash'}, 'hash ' + t.hash)));
    return felt;
  }
  function drawLiveTable(t) {
    const box = $('table-live');
    if (!t.exists) {
      $('table-title').textContent = t.host ? 'Room ' + t.room + ' is hosted by process ' + t.host + ': its table is shown on the console of ' + t.host : 'Room ' + t.room + ' is gone';
      return box.replaceChildren();
    }
    $('table-title').textContent = 'Room ' + t.room + ' · channel ' + t.channel + ' · ' + t.title + (t.game ? ' · game ' + t.game + ', ' + t.moves + ' moves' : ' · no game running');
    if (!t.game) return box.replaceChildren(el('p', {}, 'Waiting for the next game.'));
    box.replaceChildren(drawTable(t.seats, t),
      el('div', {class: 'moves'}, el('h3', {}, 'Last moves'), el('ol', {id: 'last-moves'}, ...t.last_moves.map((l) => el('li', {}, describe(l))))),
      el('button', {type: 'button', onclick: () => openLog(t.game)}, 'the whole log'));
  }

  // ---- events and game logs ----
  function addEvents(list) {
    events = events.concat(list).slice(-500);
    $('event-count').textContent = events.length ? String(events.length) : '';
    fill($('events').tBodies[0], events.slice().reverse().map((e) => el('tr', {class: 'event', 'data-kind': e.kind},
      el('td', {}, time(e.at)), el('td', {class: 'kind kind-' + e.kind}, e.kind), el('td', {}, e.room || ''),
      el('td', {}, e.user || ''), el('td', {}, e.text),
      el('td', {}, e.game ? el('button', {type: 'button', class: 'log', onclick: () => openLog(e.game)}, 'game ' + e.game) : ''))));
  }
  async function openLog(game) {
    show('events');
    const r = await api('game?id=' + encodeURIComponent(game));
    if (!r.ok) return say(r.data.error, false);
    gamelog = r.data;
    $('gamelog').hidden = false;
    $('gamelog-title').textContent = 'Game ' + game + (gamelog.running ? ' (running in room ' + gamelog.room + ')' : '') + (gamelog.replay_error ? ' — the replay stops: ' + gamelog.replay_error : '');
    const range = $('step-range');
    range.max = String(Math.max(0, gamelog.tables.length - 1));
    fill($('gamelog-lines'), gamelog.lines.map((l, i) => el('li', {onclick: () => step(i), title: l}, describe(l))));
    step(gamelog.tables.length - 1);
  }
  function step(i) {
    if (!gamelog || !gamelog.tables.length) return;
    i = Math.max(0, Math.min(gamelog.tables.length - 1, i));
    $('step-range').value = String(i);
    $('step-label').textContent = 'line ' + i + ' of ' + (gamelog.lines.length - 1);
    [...$('gamelog-lines').children].forEach((li, k) => li.classList.toggle('current', k === i));
    $('gamelog-table').replaceChildren(drawTable(null, gamelog.tables[i]));
  }
  const cur = () => Number($('step-range').value);
  $('step-first').addEventListener('click', () => step(0));
  $('step-prev').addEventListener('click', () => step(cur() - 1));
  $('step-next').addEventListener('click', () => step(cur() + 1));
  $('step-last').addEventListener('click', () => step(1e9));
  $('step-range').addEventListener('input', () => step(cur()));

  // ---- figures ----
  function addMetrics(m) {
    if (!m.append) metrics = {t: [], series: {}};
    const before = metrics.t.length;
    metrics.t = metrics.t.concat(m.t);
    for (const [name, values] of Object.entries(m.series)) {
      const old = metrics.series[name] || new Array(before).fill(0);
      metrics.series[name] = old.concat(values);
    }
    const keep = 720;
    if (metrics.t.length > keep) {
      const cut = metrics.t.length - keep;
      metrics.t = metrics.t.slice(cut);
      for (const k of Object.keys(metrics.series)) metrics.series[k] = metrics.series[k].slice(cut);
    }
    if (!$('view-figures').hidden) drawCharts();
  }
  function drawCharts() {
    const box = $('charts');
    // x is time over the last hour, so a short history is a short line at the right.
    const end = metrics.t.length ? metrics.t[metrics.t.length - 1] : 0;
    box.replaceChildren(...Object.entries(metrics.series).map(([name, v]) => {
      const w = 240, h = 60;
      const max = Math.max(1e-9, ...v);
      const points = v.map((y, i) => ((1 - (end - metrics.t[i]) / 3600) * w).toFixed(1) + ',' + (h - 2 - (y / max) * (h - 4)).toFixed(1)).join(' ');
      const chart = svg('svg', {viewBox: '0 0 ' + w + ' ' + h, preserveAspectRatio: 'none'});
      chart.append(svg('polyline', {points}));
      const last = v.length ? v[v.length - 1] : 0;
      const label = name.endsWith('_total') ? name + ' per s' : name;
      const round = (x) => String(Math.round(x * 100) / 100);
      return el('div', {class: 'chart', 'data-series': name}, el('div', {class: 'title'}, el('span', {}, label), el('b', {}, round(last))), chart,
        el('div', {class: 'scale'}, el('span', {}, '−60 min'), el('span', {}, 'max ' + round(max)), el('span', {}, 'now')));
    }));
  }
  async function refreshTickets() {
    const r = await api('tickets');
    if (!r.ok) return;
    const hours = r.data.hours;
    const box = $('tickets');
    if (!hours.length) return box.replaceChildren(el('p', {}, 'No tickets paid in the last 24 hours.'));
    const w = 720, h = 120, bw = Math.max(4, Math.min(24, w / hours.length / 2 - 2));
    const max = Math.max(1, ...hours.map((x) => Math.max(x.in, x.out)));
    const chart = svg('svg', {width: w, height: h + 20});
    hours.forEach((x, i) => {
      const left = 10 + i * (bw * 2 + 6);
      chart.append(svg('rect', {x: left, y: h - x.in / max * h, width: bw, height: x.in / max * h, fill: '#1f6feb'}));
      chart.append(svg('rect', {x: left + bw, y: h - x.out / max * h, width: bw, height: x.out / max * h, fill: '#2e7d32'}));
    });
    const table = el('table', {}, el('thead', {}, el('tr', {}, el('th', {}, 'hour (UTC)'), el('th', {}, 'paid in (fees)'), el('th', {}, 'paid out (winnings, refunds)'))),
      el('tbody', {}, ...hours.map((x) => el('tr', {}, el('td', {}, time(x.hour).slice(0, 16)), el('td', {}, x.in), el('td', {}, x.out)))));
    box.replaceChildren(chart, el('div', {}, 'blue: paid in · green: paid out'), table);
  }

  // ---- accounts and actions ----
  let account = null;
  $('lookup-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    lookup($('lookup-q').value.trim());
  });
  async function lookup(q) {
    const r = await api('account?q=' + encodeURIComponent(q));
    if (!r.ok) {
      $('account').hidden = true;
      return say(r.data.error, false);
    }
    account = r.data;
    const a = account;
    $('account').hidden = false;
    $('account-title').textContent = (a.nick || '(no nickname)') + ' · user ' + a.seq;
    const facts = [['tickets', a.tickets], ['level', a.level + ' (' + a.exp + ' / ' + a.max_exp + ' exp)'], ['barred', a.barred ? 'yes' : 'no'],
      ['computer player', a.dummy ? 'yes' : 'no'], ['online', a.online ? (a.at_table ? 'at a table' + (a.room ? ' (room ' + a.room + ')' : '') : 'yes') : 'no']];
    $('account-facts').replaceChildren(...facts.flatMap(([k, v]) => [el('dt', {}, k), el('dd', {'data-fact': k}, String(v))]));
    fill($('account-items').tBodies[0], a.items.map((i) => el('tr', {}, el('td', {}, i.item), el('td', {}, i.flag), el('td', {}, i.count))));
    fill($('account-friends').tBodies[0], a.friends.map((f) => el('tr', {}, el('td', {}, f.nick), el('td', {}, f.seq), el('td', {}, f.level))));
    fill($('account-games').tBodies[0], a.games.map((g) => el('tr', {}, el('td', {}, g.game), el('td', {}, g.channel), el('td', {}, g.room), el('td', {}, g.state + (g.winner === a.seq ? ' (won)' : '')),
      el('td', {}, g.fee), el('td', {}, g.payout), el('td', {}, time(g.started)),
      el('td', {}, g.state !== 'refunded' ? el('button', {type: 'button', onclick: () => openLog(g.game)}, 'log') : ''))));
  }
  async function act(path, body, then) {
    const r = await api(path, body);
    say(r.ok ? r.data.message : r.data.error || 'refused', r.ok);
    refreshAudit();
    if (then) then(r);
    return r;
  }
  $('bar').addEventListener('click', () => account && act('bar', {user_seq: account.seq}, () => lookup(String(account.seq))));
  $('unbar').addEventListener('click', () => account && act('unbar', {user_seq: account.seq}, () => lookup(String(account.seq))));
  $('tickets-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    if (!account) return;
    const delta = Number($('tickets-delta').value);
    if (!Number.isInteger(delta) || delta === 0) return say('Tickets: a whole number other than 0 (negative takes).', false);
    act('tickets', {user_seq: account.seq, delta, reason: $('tickets-reason').value}, (r) => {
      if (r.ok) $('tickets-reason').value = '';
      lookup(String(account.seq));
    });
  });
  function closeRoom(idx) {
    if (!window.confirm('Close room ' + idx + '? Its players go back to the room list; a running game is refunded.')) return;
    act('close-room', {room: idx});
  }

  async function refreshAudit() {
    const r = await api('audit');
    if (!r.ok) return;
    fill($('audit').tBodies[0], r.data.map((e) => el('tr', {},
      el('td', {}, time(e.at)), el('td', {}, e.who), el('td', {}, e.action), el('td', {}, e.target), el('td', {}, e.detail), el('td', {}, e.result))));
  }
  setInterval(() => {
    if (!$('app').hidden && !$('view-audit').hidden) refreshAudit();
  }, 10000);

  // ---- start ----
  api('session').then((r) => (r.ok ? start(r.data) : showLogin('')));
})();
