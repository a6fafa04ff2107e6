// The page side of the browser backend: canvas drawing, pictures decoded by the browser, web
// fonts, Web Audio, input queued for the engine's frame, the text field over the canvas, and
// the profile kept in IndexedDB. The C++ side reaches it through cardhall_web.js.
/* global Module, FS, IDBFS, addRunDependency, removeRunDependency */
var CH = {
  canvas: null,
  ctx: null,
  input: null,
  events: [],
  pics: {},        // handle -> {img, k}: k pixels of img per texture pixel
  tinted: {},      // handle -> {rgb: canvas}
  changed: false,  // a picture became ready since the engine last asked
  fonts: {},       // family -> {upem, asc, desc, gap}
  widths: {},      // "family|size|char" -> rounded advance
  measureCtx: null,
  audio: null,
  sounds: {},      // path -> AudioBuffer, or a promise of one
  playing: {},     // id -> source node
  volume: 1,
  pressed: false,
  composing: false,
  syncing: false,
  syncAgain: false,
  marks: {},

  mark: function(name) {
    if (!(name in CH.marks)) CH.marks[name] = performance.now();
    window.cardhallMarks = CH.marks;
  },

  // ---- Page and settings ------------------------------------------------------------------
  // "?autopilot=computer&games=2&join" -> ["--autopilot", "computer", "--games", "2", "--join"]
  argumentsFromQuery: function(search) {
    var args = [];
    var params = new URLSearchParams(search);
    params.forEach(function(value, name) {
      if (name === 'replay') return;  // fetched into a file first
      args.push('--' + name);
      if (value !== '') args.push(value);
    });
    return args;
  },

  defaultServer: function() {
    var secure = location.protocol === 'https:';
    return (secure ? 'wss://' : 'ws://') + location.host;
  },

  start: function() {
    CH.canvas = document.getElementById('canvas');
    CH.ctx = CH.canvas.getContext('2d', {alpha: false});
    CH.input = document.getElementById('textinput');
    CH.resize();
    window.addEventListener('resize', CH.resize);
    CH.bindPointer();
    CH.bindKeys();
    CH.bindInput();
    document.addEventListener('visibilitychange', function() {
      CH.events.push([document.hidden ? 13 : 14, 0, 0, '']);
      if (document.hidden) CH.syncProfile();
    });
    window.addEventListener('pagehide', CH.syncProfile);
    setInterval(CH.syncProfile, 2000);
  },

  resize: function() {
    var dpr = window.devicePixelRatio || 1;
    var w = Math.max(1, Math.round(window.innerWidth * dpr));
    var h = Math.max(1, Math.round(window.innerHeight * dpr));
    if (CH.canvas.width !== w || CH.canvas.height !== h) {
      CH.canvas.width = w;
      CH.canvas.height = h;
      CH.events.push([12, w, h, '']);
    }
  },

  // ---- Input ------------------------------------------------------------------------------
  toPixels: function(e) {
    var r = CH.canvas.getBoundingClientRect();
    return [(e.clientX - r.left) * CH.canvas.width / Math.max(1, r.width),
            (e.clientY - r.top) * CH.canvas.height / Math.max(1, r.height)];
  },

  bindPointer: function() {
    var c = CH.canvas;
    c.addEventListener('pointerdown', function(e) {
      if (!e.isPrimary || e.button !== 0 || CH.pressed) return;
      CH.pressed = true;
      try { c.setPointerCapture(e.pointerId); } catch (err) { /* synthetic pointer */ }
      var p = CH.toPixels(e);
      CH.events.push([1, p[0], p[1], '']);
      if (CH.audio && CH.audio.state === 'suspended') CH.audio.resume();
      e.preventDefault();
    });
    c.addEventListener('pointermove', function(e) {
      if (!e.isPrimary || !CH.pressed) return;
      var p = CH.toPixels(e);
      CH.events.push([2, p[0], p[1], '']);
    });
    c.addEventListener('pointerup', function(e) {
      if (!e.isPrimary || !CH.pressed) return;
      CH.pressed = false;
      var p = CH.toPixels(e);
      CH.events.push([3, p[0], p[1], '']);
    });
    c.addEventListener('pointercancel', function(e) {
      if (!e.isPrimary || !CH.pressed) return;
      CH.pressed = false;
      var p = CH.toPixels(e);
      CH.events.push([4, p[0], p[1], '']);
    });
    window.addEventListener('blur', function() {
      if (!CH.pressed) return;
      CH.pressed = false;
      CH.events.push([4, -1, -1, '']);
    });
  },

  bindKeys: function() {
    window.addEventListener('keydown', function(e) {
      if (e.target === CH.input) return;  // the text field handles its own keys
      if (e.repeat) return;
      CH.events.push([5, 0, 0, e.key]);
      if (e.key === 'Escape' || e.key === 'Tab' || e.key === ' ') e.preventDefault();
    });
    window.addEventListener('keyup', function(e) {
      if (e.target === CH.input) return;
      CH.events.push([6, 0, 0, e.key]);
    });
  },

  // The text field: what is typed goes to the focused edit box and the field is emptied, so
  // the box stays the one place the text lives; the input method's composition shows in the
  // box until it is committed.
  bindInput: function() {
    var i = CH.input;
    i.addEventListener('compositionstart', function() { CH.composing = true; });
    i.addEventListener('compositionupdate', function(e) {
      CH.events.push([8, 0, 0, e.data || '']);
    });
    i.addEventListener('compositionend', function(e) {
      CH.composing = false;
      CH.events.push([8, 0, 0, '']);
      if (e.data) CH.events.push([7, 0, 0, e.data]);
      i.value = '';
    });
    i.addEventListener('input', function(e) {
      if (CH.composing || e.isComposing) return;
      if (i.value) CH.events.push([7, 0, 0, i.value]);
      i.value = '';
    });
    i.addEventListener('keydown', function(e) {
      if (CH.composing || e.isComposing) return;
      if (e.key === 'Backspace') {
        CH.events.push([9, 0, 0, '']);
        e.preventDefault();
      } else if (e.key === 'Enter') {
        CH.events.push([10, 0, 0, '']);
        e.preventDefault();
      } else if (e.key === 'Escape') {
        CH.events.push([11, 0, 0, '']);
        e.preventDefault();
      }
    });
  },

  showInput: function(x, y, w, h) {
    var i = CH.input;
    var dpr = window.devicePixelRatio || 1;
    i.style.left = (x / dpr) + 'px';
    i.style.top = (y / dpr) + 'px';
    i.style.width = Math.max(1, w / dpr) + 'px';
    i.style.height = Math.max(1, h / dpr) + 'px';
    i.style.display = 'block';
    if (document.activeElement !== i) {
      i.value = '';
      i.focus({preventScroll: true});
    }
  },

  hideInput: function() {
    var i = CH.input;
    if (i.style.display === 'none') return;
    i.blur();
    i.value = '';
    i.style.display = 'none';
    CH.composing = false;
  },

  // ---- Drawing ----------------------------------------------------------------------------
  // Twenty floats a command; see web_renderer.cpp.
  drawTimes: [],  // milliseconds of the last frames drawn, for the figures
  draw: function(f, at, count) {
    var started = performance.now();
    var ctx = CH.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, CH.canvas.width, CH.canvas.height);
    var depth = 0;
    for (var n = 0; n < count; ++n, at += 20) {
      var kind = f[at];
      if (kind === 2) {
        ctx.save();
        ++depth;
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.beginPath();
        ctx.rect(f[at + 2], f[at + 3], f[at + 4], f[at + 5]);
        ctx.clip();
        continue;
      }
      if (kind === 3) {
        if (depth > 0) { ctx.restore(); --depth; }
        continue;
      }
      var w = f[at + 8], h = f[at + 9];
      var alpha = f[at + 17] / 255;
      if (alpha <= 0 || w === 0 || h === 0) continue;
      ctx.setTransform(f[at + 2], f[at + 3], f[at + 4], f[at + 5], f[at + 6], f[at + 7]);
      ctx.globalAlpha = alpha;
      var r = f[at + 14], g = f[at + 15], b = f[at + 16];
      if (kind === 0) {
        ctx.fillStyle = 'rgb(' + r + ',' + g + ',' + b + ')';
        ctx.fillRect(0, 0, w, h);
        continue;
      }
      var pic = CH.pics[f[at + 1]];
      if (!pic || !pic.img) continue;
      // Texture rows run down from the top, the node's y runs up.
      ctx.transform(1, 0, 0, -1, 0, h);
      if (f[at + 18]) ctx.transform(-1, 0, 0, 1, w, 0);
      if (f[at + 19]) ctx.transform(1, 0, 0, -1, 0, h);
      var img = (r === 255 && g === 255 && b === 255) ? pic.img : CH.tint(f[at + 1], pic, r, g, b);
      var k = pic.k;
      var sw = f[at + 12] * k, sh = f[at + 13] * k;
      if (sw <= 0 || sh <= 0) continue;
      ctx.drawImage(img, f[at + 10] * k, f[at + 11] * k, sw, sh, 0, 0, w, h);
    }
    while (depth-- > 0) ctx.restore();
    CH.mark('firstFrame');
    if (CH.drawTimes.length >= 10000) CH.drawTimes.shift();
    CH.drawTimes.push(performance.now() - started);
  },

  // The picture multiplied by a colour, kept per colour (few are used: greyed buttons, text).
  tint: function(handle, pic, r, g, b) {
    var key = r + ',' + g + ',' + b;
    var cache = CH.tinted[handle] || (CH.tinted[handle] = {});
    if (cache[key]) return cache[key];
    var c = document.createElement('canvas');
    c.width = pic.img.width;
    c.height = pic.img.height;
    var x = c.getContext('2d');
    x.drawImage(pic.img, 0, 0);
    x.globalCompositeOperation = 'multiply';
    x.fillStyle = 'rgb(' + key + ')';
    x.fillRect(0, 0, c.width, c.height);
    x.globalCompositeOperation = 'destination-in';
    x.drawImage(pic.img, 0, 0);
    cache[key] = c;
    return c;
  },

  // Large pictures are not in the data file (it holds only their headers, for their sizes):
  // they are fetched from data/ when first drawn.
  lazy: null,
  loadPicture: function(handle, path) {
    if (CH.lazy === null) {
      CH.lazy = {};
      try {
        FS.readFile('/data/web-lazy.txt', {encoding: 'utf8'}).split('\n').forEach(function(name) {
          if (name) CH.lazy['/data/' + name] = 'data/' + name.split('/').map(encodeURIComponent).join('/');
        });
      } catch (e) { /* none */ }
    }
    var type = /\.jpe?g$/i.test(path) ? 'image/jpeg' : 'image/png';
    var bytes;
    if (CH.lazy[path]) {
      bytes = fetch(CH.lazy[path]).then(function(r) {
        if (!r.ok) throw new Error(r.status);
        return r.blob();
      });
    } else {
      try {
        bytes = Promise.resolve(new Blob([FS.readFile(path)], {type: type}));
      } catch (e) {
        console.warn('cardhall: no picture ' + path);
        return;
      }
    }
    CH.pics[handle] = {img: null, k: 1};
    bytes.then(function(blob) {
      return createImageBitmap(blob);
    }).then(function(img) {
      if (!CH.pics[handle]) { img.close(); return; }  // freed meanwhile
      CH.pics[handle].img = img;
      CH.changed = true;
    }, function(e) {
      console.warn('cardhall: cannot load ' + path + ': ' + e);
    });
  },

  freePicture: function(handle) {
    var pic = CH.pics[handle];
    if (pic && pic.img && pic.img.close) pic.img.close();
    delete CH.pics[handle];
    delete CH.tinted[handle];
  },

  // A label's picture: white glyphs (the colour comes with the draw), drawn at the screen's
  // density so that text stays sharp when the design area is scaled up.
  text: null,
  beginText: function(handle, w, h, family, size, k, outline, or, og, ob, oa) {
    var c = document.createElement('canvas');
    c.width = Math.max(1, Math.ceil(w * k));
    c.height = Math.max(1, Math.ceil(h * k));
    var x = c.getContext('2d');
    x.scale(k, k);
    x.font = size + 'px "' + family + '"';
    x.textBaseline = 'alphabetic';
    x.lineJoin = 'round';
    CH.text = {handle: handle, canvas: c, ctx: x, k: k, ascent: CH.metrics(family, size)[0],
               outline: outline, outlineStyle: 'rgba(' + or + ',' + og + ',' + ob + ',' + (oa / 255) + ')'};
  },

  textLine: function(text, x, y) {
    var t = CH.text;
    if (!t) return;
    var base = y + t.ascent;
    if (t.outline > 0) {
      t.ctx.strokeStyle = t.outlineStyle;
      t.ctx.lineWidth = t.outline * 2;
      t.ctx.strokeText(text, x, base);
    }
    t.ctx.fillStyle = '#fff';
    t.ctx.fillText(text, x, base);
  },

  endText: function() {
    var t = CH.text;
    CH.text = null;
    if (!t) return;
    CH.freePicture(t.handle);
    CH.pics[t.handle] = {img: t.canvas, k: t.k};
  },

  // ---- Fonts ------------------------------------------------------------------------------
  // The game's fonts, fetched as files (fonts/fonts.json lists them with the vertical metrics
  // of the original TrueType files) and added as web fonts before the game starts.
  loadFonts: function() {
    return fetch('fonts/fonts.json').then(function(r) {
      if (!r.ok) throw new Error('fonts/fonts.json: ' + r.status);
      return r.json();
    }).then(function(list) {
      return Promise.all(Object.keys(list).map(function(family) {
        var m = list[family];
        return fetch('fonts/' + encodeURIComponent(m.file)).then(function(r) {
          if (!r.ok) throw new Error('fonts/' + m.file + ': ' + r.status);
          return r.arrayBuffer();
        }).then(function(buffer) {
          return new FontFace(family, buffer).load();
        }).then(function(face) {
          document.fonts.add(face);
          CH.fonts[family] = {upem: m.upem, asc: m.ascender, desc: m.descender, gap: m.lineGap};
        });
      }));
    });
  },

  // [ascent, height, lineSkip] in pixels, rounded up as FreeType's sizes are.
  metrics: function(family, size) {
    var m = CH.fonts[family];
    if (!m) return [0, 0, 0];
    var s = size / m.upem;
    return [Math.ceil(m.asc * s), Math.ceil((m.asc - m.desc) * s), Math.ceil((m.asc - m.desc + m.gap) * s)];
  },

  // As FreeType's hinted glyphs are laid out on the desktop: each character advances by its
  // advance rounded to whole pixels, and the line is as wide as the pen's travel or the ink,
  // whichever reaches further (a glyph's ink may stick out past its advance).
  measure: function(family, size, text) {
    if (!CH.measureCtx) CH.measureCtx = document.createElement('canvas').getContext('2d');
    var x = CH.measureCtx;
    var font = size + 'px "' + family + '"';
    var pen = 0, minx = 0, maxx = 0;
    for (var ch of text) {
      var key = family + '|' + size + '|' + ch;
      var g = CH.widths[key];
      if (g === undefined) {
        if (x.font !== font) x.font = font;
        var m = x.measureText(ch);
        g = CH.widths[key] = [Math.round(m.width), Math.floor(-m.actualBoundingBoxLeft),
                              Math.ceil(m.actualBoundingBoxRight)];
      }
      if (g[2] > g[1]) {  // a glyph with ink (not a space)
        minx = Math.min(minx, pen + g[1]);
        maxx = Math.max(maxx, pen + g[2]);
      }
      pen += g[0];
      maxx = Math.max(maxx, pen);
    }
    return maxx - minx;
  },

  // ---- Sound ------------------------------------------------------------------------------
  context: function() {
    if (!CH.audio) {
      var A = window.AudioContext || window.webkitAudioContext;
      if (!A) return null;
      CH.audio = new A();
    }
    return CH.audio;
  },

  sound: function(path) {
    var ctx = CH.context();
    if (!ctx) return null;
    if (!(path in CH.sounds)) {
      var bytes;
      try {
        bytes = FS.readFile(path);
      } catch (e) {
        return null;
      }
      var copy = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      CH.sounds[path] = ctx.decodeAudioData(copy).then(function(buffer) {
        CH.sounds[path] = buffer;
        return buffer;
      }, function(e) {
        console.warn('cardhall: cannot decode ' + path + ': ' + e);
        CH.sounds[path] = null;
        return null;
      });
    }
    return CH.sounds[path];
  },

  play: function(id, path, loop, pan, gain) {
    var ctx = CH.context();
    var s = CH.sound(path);
    if (!ctx || s === null) return false;
    var start = function(buffer) {
      if (!buffer) return;
      var src = ctx.createBufferSource();
      src.buffer = buffer;
      src.loop = loop;
      var g = ctx.createGain();
      g.gain.value = gain * CH.volume;
      src.connect(g);
      var last = g;
      if (ctx.createStereoPanner) {
        var p = ctx.createStereoPanner();
        p.pan.value = pan;
        g.connect(p);
        last = p;
      }
      last.connect(ctx.destination);
      src.onended = function() { if (CH.playing[id] === src) delete CH.playing[id]; };
      CH.playing[id] = src;
      src.start();
    };
    if (s instanceof Promise) s.then(start); else start(s);
    return true;
  },

  stop: function(id) {
    var src = CH.playing[id];
    if (!src) return;
    delete CH.playing[id];
    try { src.stop(); } catch (e) { /* not started yet */ }
  },

  stopAll: function() {
    Object.keys(CH.playing).forEach(function(id) { CH.stop(id); });
  },

  // ---- Profile ----------------------------------------------------------------------------
  // The preferences and the device identity are files under /profile, kept in IndexedDB.
  mountProfile: function() {
    FS.mkdir('/profile');
    FS.mount(IDBFS, {}, '/profile');
    addRunDependency('profile');
    FS.syncfs(true, function(err) {
      if (err) console.warn('cardhall: the saved profile could not be read: ' + err);
      removeRunDependency('profile');
    });
  },

  syncProfile: function() {
    if (typeof FS === 'undefined' || !FS.syncfs) return;
    if (CH.syncing) { CH.syncAgain = true; return; }
    CH.syncing = true;
    FS.syncfs(false, function(err) {
      CH.syncing = false;
      if (err) console.warn('cardhall: the profile could not be saved: ' + err);
      if (CH.syncAgain) { CH.syncAgain = false; CH.syncProfile(); }
    });
  },

  // "[text|composition]" of the focused edit box, "" when none has the keyboard.
  editText: function() {
    if (!Module['calledRun']) return '';
    return UTF8ToString(Module['_cardhall_edit_text']());
  },

  exit: function(code) {
    CH.syncProfile();
    window.cardhallExitCode = code;
    console.log('cardhall: exit ' + code);
    var status = document.getElementById('status');
    if (status && code !== 0) {
      status.textContent = 'The game stopped (' + code + '). Reload the page to play again.';
      status.style.display = 'block';
    }
  },
};

// Module settings: the page's address gives the client's settings, the page's host its server.
Module.arguments = CH.argumentsFromQuery(location.search);
if (!Module.arguments.includes('--server')) Module.arguments.push('--server', CH.defaultServer());
Module.preRun = Module.preRun || [];
Module.preRun.push(function() {
  CH.mark('runtime');
  CH.start();
  CH.mountProfile();
  addRunDependency('fonts');
  CH.loadFonts().then(function() {
    CH.mark('fonts');
    removeRunDependency('fonts');
  }, function(e) {
    console.error('cardhall: fonts did not load: ' + e);
    removeRunDependency('fonts');
  });
  var replay = new URLSearchParams(location.search).get('replay');
  if (replay) {
    addRunDependency('replay');
    fetch(replay).then(function(r) {
      if (!r.ok) throw new Error(replay + ': ' + r.status);
      return r.arrayBuffer();
    }).then(function(b) {
      FS.writeFile('/replay.log', new Uint8Array(b));
      Module.arguments.push('--replay', '/replay.log');
      removeRunDependency('replay');
    }, function(e) {
      console.error('cardhall: ' + e);
      removeRunDependency('replay');
    });
  }
});
Module.printErr = function(text) { console.warn(text); };
// A test may stop the game at the first output line matching window.cardhallPauseOn (a regular
// expression's text) to look at the screen; clearing window.cardhallPaused runs it on.
Module.print = function(text) {
  console.log(text);
  if (window.cardhallPauseOn && new RegExp(window.cardhallPauseOn).test(text)) window.cardhallPaused = text;
};
