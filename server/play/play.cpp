// The game of a room as it meets the seats: ready, start (fees and the deal), every move
// through one pipeline to the table authority and relayed, the turn clock, the result.
#include <algorithm>
#include <chrono>

#include "game/game_record.h"
#include "protocol/error_code.h"
#include "protocol/messages.h"
#include "server/log.h"
#include "server/play/rooms.h"
#include "server/records.h"

namespace server {

namespace msg = protocol::msg;
namespace err = protocol::err;

namespace {

constexpr auto kResultGrace = std::chrono::seconds(2);
// A result the store did not take is tried again after these waits, doubling in between.
constexpr std::chrono::milliseconds kSettleFirstWait{500};
constexpr std::chrono::milliseconds kSettleLongestWait{10000};

struct PlayingReset {
  Room& r;
  ~PlayingReset() { r.is_playing = false; }
};

// The hash a client sent with its move, when it sent one in the game log's form; anything
// else is as good as none (an older or foreign peer is served as before).
std::optional<std::uint64_t> reportedHash(const protocol::schema::Tolerated<std::string>& text) {
  return text ? game::record::parseHash(*text) : std::nullopt;
}

bool sameSide(const Room& r, int a, int b) {
  return a == b || (r.is_team && a >= 0 && b >= 0 && (a & 1) == (b & 1));
}

}  // namespace

void Rooms::ready(Request& req) {
  Room* r = room(req.peer.state.room_idx);
  if (!r) return refuse(req, err::kNoRoom, "the room is gone");
  auto m = req.read<msg::ReadyRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  if (m->pos != req.peer.state.slot) return refuse(req, err::kBadRequest, "another player's seat");
  if (r->is_playing) return refuse(req, err::kAlreadyPlaying, "a game is running");
  r->seats[m->pos].ready = m->ready;
  touch(*r);
  broadcast(*r, msg::ReadyReply{m->pos, m->ready});
}

void Rooms::start(Request& req) {
  Room* r = room(req.peer.state.room_idx);
  if (!r) return refuse(req, err::kNoRoom, "the room is gone");
  int e = err::kOk;
  const char* why = "";
  if (!mayStart(*r, req.peer, &e, &why)) return refuse(req, e, "%s", why);

  std::vector<Stake> stakes;
  for (const auto& seat : r->seats)
    if (seat.occupied()) stakes.push_back({seat.account.user_seq, r->coin});
  // Until the store answers, the room takes no one and starts nothing else; whoever leaves
  // meanwhile makes the answer refund the game.
  r->starting = true;
  if (r->dummyTimerArmed) r->dummyTimer->cancel();
  r->dummyTimerArmed = false;
  const int idx = r->idx;
  const std::uint64_t uid = r->uid;
  // On the room's lane: after the last game's result, before the next one's.
  server_.store().post(
      uid,
      [channel = r->channel, idx, team = r->is_team, stakes](Storage& st) {
        return st.startGame(channel, idx, team, stakes);
      },
      [this, idx, uid, stakes, starter = std::weak_ptr<Peer>(req.peer.shared_from_this())](
          StoreResult<GameStart>& g) { started(idx, uid, stakes, starter, g); });
}

bool Rooms::mayStart(Room& r, Peer& starter, int* e, const char** why) {
  auto no = [&](int code, const char* reason) {
    *e = code;
    *why = reason;
    return false;
  };
  if (r.is_playing || r.starting) return no(err::kAlreadyPlaying, "a game is running");
  // Its 3015 goes out once the store has it, and must not fall into the next game.
  if (stillSettling(r)) return no(err::kSystem, "the last game's result waits for the store");
  const int me = starter.state.slot;
  const bool owner = me == r.owner_pos;
  const bool dummiesClient = r.dummyCount() > 0 && me == r.dummy_play_pos;
  if (!owner && !dummiesClient)
    return no(err::kBadRequest, "neither the owner nor the dummies' client");
  const int n = r.userCount();
  if (n < 2) return no(err::kNotAllReady, "fewer than two players");
  if (r.is_team && n != kSeats) return no(err::kNotAllReady, "a team game needs four players");
  // The owner starts when everyone else is ready; the dummies' client (usually the owner
  // too) starts on its own when slots 1-3 are, slot 0 not counting. Either rule will do.
  bool othersReady = owner, oneToThreeReady = dummiesClient;
  for (int s = 0; s < kSeats; ++s) {
    const RoomSeat& seat = r.seats[s];
    if (!seat.occupied() || seat.dummy() || seat.ready) continue;
    if (s != me) othersReady = false;
    if (s != 0) oneToThreeReady = false;
  }
  if (!othersReady && !oneToThreeReady) return no(err::kNotAllReady, "a player is not ready");
  // Fees and bars are the store's to check, on fresh balances under its locks.
  return true;
}

void Rooms::started(int idx, std::uint64_t uid, const std::vector<Stake>& stakes,
                    const std::weak_ptr<Peer>& starter, StoreResult<GameStart>& g) {
  Room* r = room(idx);
  if (r && r->uid != uid) r = nullptr;
  if (r) r->starting = false;
  auto no = [&](int code, const char* why) {
    LOG_DEBUG("room %d: start refused with %d: %s", idx, code, why);
    std::shared_ptr<Peer> p = starter.lock();
    if (p && p->open() && p->state.room_idx == idx) server_.send(*p, msg::kStartReply, code);
    if (r) armDummies(*r);
  };
  if (!g.ok()) {
    LOG_ERROR("room %d: the game could not start: %s", idx, g.error().c_str());
    return no(err::kSystem, "the store failed");
  }
  switch (g->error) {
    case StoreError::None:
      break;
    case StoreError::NotEnoughTickets:
      return no(err::kNotEnoughTickets, "a player cannot pay the fee");
    default:
      return no(err::kBadRequest, "a player is barred or gone");
  }
  // Everyone who paid must still be seated, and no one else: otherwise it is given back.
  bool same = r != nullptr && !r->is_playing;
  if (same) {
    std::size_t seated = 0;
    for (const auto& seat : r->seats) {
      if (!seat.occupied()) continue;
      ++seated;
      if (seat.leaving || std::none_of(stakes.begin(), stakes.end(), [&](const Stake& st) {
            return st.user_seq == seat.account.user_seq;
          }))
        same = false;
    }
    same = same && seated == stakes.size();
    // The last game's result failed in the store behind which this start went: its 3015
    // must not come in the middle of the new game.
    same = same && !stillSettling(*r);
  }
  if (!same) {
    const std::int64_t gameId = g->game_id;
    server_.store().post(
        uid, [gameId](Storage& st) { return st.refundGame(gameId); },
        [gameId](StoreResult<bool>& done) {
          if (!done.ok())
            LOG_ERROR("game %lld not refunded now, refunded at the next start: %s",
                      static_cast<long long>(gameId), done.error().c_str());
        });
    return no(err::kNotAllReady, "the table changed while the game was starting");
  }
  for (std::size_t i = 0; i < g->accounts.size(); ++i) {
    for (auto& seat : r->seats) {
      if (seat.account.user_seq != g->accounts[i].user_seq) continue;
      seat.account = g->accounts[i];
      seat.stock.clear();
      if (i < g->items.size())
        for (const auto& it : g->items[i]) seat.stock[it.item_seq] = it.count;
    }
  }
  deal(*r, g->game_id);
}

void Rooms::deal(Room& r, std::int64_t gameId) {
  game::RoomSetup setup;
  std::int64_t seatSeq[kSeats] = {0, 0, 0, 0};
  for (int s = 0; s < kSeats; ++s) {
    setup.seats[s] = !r.seats[s].occupied()  ? '-'
                     : s == r.dummy_play_pos ? 'L'
                     : r.seats[s].dummy()    ? 'D'
                                             : 'H';
    seatSeq[s] = r.seats[s].account.user_seq;
  }
  setup.winPos = r.win_pos;
  setup.team = r.is_team;
  setup.items = r.is_item;
  setup.channel = r.channel;
  setup.fee = r.coin;
  setup.ownerPos = r.owner_pos;
  setup.dummyPlayPos = r.dummy_play_pos;
  if (std::string bad = setup.validate(); !bad.empty()) {
    // Cannot happen for a room seated here; give the fees back rather than deal a broken table.
    LOG_ERROR("room %d: cannot start: %s", r.idx, bad.c_str());
    server_.store().post(
        r.uid, [gameId](Storage& st) { return st.refundGame(gameId); }, [](StoreResult<bool>&) {});
    return;
  }
  game::Card deck[game::kDeckSize];
  shuffleDeck(deck);

  r.is_playing = true;
  touch(r);
  int n = 0;
  for (auto& seat : r.seats) {
    if (!seat.occupied()) continue;
    ++n;
    seat.ready = seat.dummy();
  }
  if (r.result) {
    // The last result goes out before the new game's deal. Its store answer came first (one
    // lane for the room), so it cannot still be settling; if it were, it is not held.
    r.result->settling = false;
    sendResult(r.idx);
  }
  r.game = std::make_unique<TableAuthority>(gameId, setup, deck, seatSeq);
  if (r.dummyTimerArmed) r.dummyTimer->cancel();
  r.dummyTimerArmed = false;

  msg::StartReply started;
  started.coins.emplace();
  for (const auto& seat : r.seats)
    started.coins->push_back(seat.occupied() ? seat.account.coin : 0);
  broadcast(r, started);
  const game::Card* dealt = r.game->deck();
  broadcast(r, msg::GetCardsNotice{std::vector<std::int32_t>(dealt, dealt + game::kDeckSize)});
  noteTurn(r, true);
  logf("room %d: game %lld started with %d players", r.idx, static_cast<long long>(gameId), n);
}

// ---------------------------------------------------------------------------------------
// Moves

void Rooms::hitCard(Request& req) {
  auto m = req.read<msg::HitCardRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  game::Report move;
  move.seq = m->hit_card[0];
  move.slot = m->hit_card[1];
  move.card = m->hit_card[2];
  move.suit = m->hit_card[3];
  playMove(req, move, 0, reportedHash(m->hash));
}

void Rooms::useItem(Request& req) {
  auto m = req.read<msg::UseItemRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  game::Report move;
  move.isItem = true;
  move.seq = m->hit_seq;
  move.slot = m->pos;
  move.item = m->item_seq;
  move.card0 = m->card0;
  move.card1 = m->card1;
  move.isDummy = m->is_dummy;
  playMove(req, move, m->user_seq, reportedHash(m->hash));
}

void Rooms::playMove(Request& req, const game::Report& move, std::int64_t itemUserSeq,
                     std::optional<std::uint64_t> hash) {
  const char* what = move.isItem ? "item use" : "move";
  Room* r = room(req.peer.state.room_idx);
  if (!r) return refuse(req, err::kNoRoom, "the room is gone");
  Peer& sender = req.peer;
  if (!r->game) {
    // It crossed the end of the game on the wire; there is nothing to apply it to.
    LOG_DEBUG("room %d: %s from user %lld dropped: no game running", r->idx, what,
              static_cast<long long>(sender.state.user_seq));
    return;
  }
  const char* notHis = nullptr;
  if (move.slot < 0 || move.slot >= kSeats) {
    notHis = "a slot outside 0-3";
  } else if (const RoomSeat& seat = r->seats[move.slot]; seat.human()) {
    if (seat.peer != &sender)
      notHis = "another player's seat";
    else if (move.isItem && (move.isDummy || itemUserSeq != sender.state.user_seq))
      notHis = "an item use that names someone else";
  } else if (seat.dummy()) {
    if (sender.state.slot != r->dummy_play_pos)
      notHis = "a dummy's seat, from a client that does not move the dummies";
    else if (move.isItem && (!move.isDummy || itemUserSeq != seat.account.user_seq))
      notHis = "an item use that names someone else than the dummy";
  } else {
    notHis = "a seat nobody plays";
  }
  if (notHis) return cheater(*r, sender, what, notHis);
  RoomSeat& mover = r->seats[move.slot];
  const bool human = mover.human();
  // A dummy's items cost nothing; a player's must be in his stock (as read at the start,
  // with what he bought since).
  if (move.isItem && human && mover.stock[move.item] <= 0)
    return cheater(*r, sender, what, "an item he does not own");
  HashCheck check;
  const char* refused = r->game->accept(move, hash, &check);
  if (check.compared) ++hashesCompared_;
  if (check.parted()) {
    // Not a refusal: the replica decides what is legal, and the other clients apply what it
    // relays. A client that has parted usually sends an illegal move soon enough.
    ++desyncs_;
    LOG_WARN(
        "room %d: desync: user %lld's table before %s %d (slot %d, %s) hashes %s, the "
        "replica's %s",
        r->idx, static_cast<long long>(sender.state.user_seq), what, move.seq, move.slot,
        game::toString(move.move()).c_str(), game::record::hashText(check.reported).c_str(),
        game::record::hashText(check.replica).c_str());
    server_.events().add({.kind = "desync",
                          .room = r->idx,
                          .game = r->game->id(),
                          .user = sender.state.user_seq,
                          .text = std::string(what) + " " + std::to_string(move.seq) + " (slot " +
                                  std::to_string(move.slot) + ", " + game::toString(move.move()) +
                                  "): his table " + game::record::hashText(check.reported) +
                                  ", the replica's " + game::record::hashText(check.replica)});
  }
  if (refused) return cheater(*r, sender, what, refused);
  if (move.isItem && human) {
    --mover.stock[move.item];
    // On his own lane, so that a later purchase or list of his sees it taken.
    const int item = move.item, roomIdx = r->idx;
    server_.store().post(
        static_cast<std::uint64_t>(itemUserSeq),
        [itemUserSeq, item](Storage& st) { return st.consumeItem(itemUserSeq, item); },
        [roomIdx, itemUserSeq, item](StoreResult<bool>& taken) {
          if (!taken.ok() || !*taken)
            LOG_WARN("room %d: item %d of user %lld could not be taken from stock: %s", roomIdx,
                     item, static_cast<long long>(itemUserSeq),
                     taken.ok() ? "none left" : taken.error().c_str());
        });
  }
  ++relayed_;
  // Relay what the replica applied, not what the sender wrote.
  if (move.isItem) {
    broadcast(*r,
              msg::UseItemNotice{move.seq, move.slot, move.item, move.card0, move.card1, !human,
                                 itemUserSeq},
              &sender);
  } else {
    const int suit = r->game->appliedSuit(move.card);
    broadcast(*r, msg::HitCard{{move.seq, move.slot, move.card, suit}}, &sender);
  }
  // An item use leaves the turn where it was; a card move passes it (a king: to himself).
  noteTurn(*r, !move.isItem);
  afterMove(*r, sender);
}

void Rooms::cheater(Room& r, Peer& peer, const char* what, const char* why) {
  logf("room %d: removing user %lld: illegal %s (%s)", r.idx,
       static_cast<long long>(peer.state.user_seq), what, why);
  server_.events().add({.kind = "cheat",
                        .room = r.idx,
                        .game = r.game ? r.game->id() : 0,
                        .user = peer.state.user_seq,
                        .text = std::string("illegal ") + what + ": " + why});
  removePeer(r, peer, msg::kExpelReply, "removed for an illegal move");
}

void Rooms::afterMove(Room& r, const Peer& sender) {
  if (r.game && r.game->over()) settle(r);
  // The sender saw no 2016 before this move; when he sends the next one too (an item use
  // and then his card, or a dummy after him), he may have sent it already.
  if (!r.heldLeaves.empty() && nextMover(r) != &sender) applyHeldLeaves(r);
}

// ---------------------------------------------------------------------------------------
// The turn clock

namespace {

std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(s));
}

}  // namespace

void Rooms::noteTurn(Room& r, bool passed) {
  Peer* mover = nextMover(r);
  const std::uint64_t id = mover ? mover->id() : 0;
  if (!passed && id == r.turnPeer) return;
  r.turnPeer = id;
  r.turnSince = clock_ ? clock_() : std::chrono::steady_clock::now();
}

void Rooms::armTurnSweep() {
  const double limit = server_.settings().turn_seconds;
  if (limit <= 0 || stopped_) return;
  // A tenth of the deadline is late enough to be fair and rare enough to cost nothing.
  turnSweep_.expires_after(seconds(std::clamp(limit / 10, 0.05, 1.0)));
  turnSweep_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopped_) return;
    armTurnSweep();
    checkTurnDeadlines();
  });
}

void Rooms::checkTurnDeadlines() {
  const double limit = server_.settings().turn_seconds;
  if (limit <= 0) return;
  const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
  const auto deadline = seconds(limit);
  std::vector<int> late;
  for (const auto& [idx, r] : rooms_)
    if (r->game && r->turnPeer != 0 && now - r->turnSince >= deadline) late.push_back(idx);
  // Each removal may close its room: look every one up again.
  for (int idx : late) {
    Room* r = room(idx);
    if (!r || !r->game) continue;
    Peer* mover = nextMover(*r);
    if (!mover || mover->id() != r->turnPeer) {
      noteTurn(*r, false);
      continue;
    }
    ++turnTimeouts_;
    logf("room %d: user %lld let a turn run past %.0f s (slot %d to move); removed", idx,
         static_cast<long long>(mover->state.user_seq), limit, r->game->slotToMove());
    server_.events().add({.kind = "timeout",
                          .room = idx,
                          .game = r->game->id(),
                          .user = mover->state.user_seq,
                          .text = "let a turn run past the deadline (slot " +
                                  std::to_string(r->game->slotToMove()) + " to move)"});
    removePeer(*r, *mover, msg::kExpelReply, "missed the turn deadline");
  }
}

// ---------------------------------------------------------------------------------------
// The result

void Rooms::settle(Room& r) {
  std::unique_ptr<TableAuthority> g = std::move(r.game);
  r.turnPeer = 0;
  // The room is free again whatever happens below: a room left playing with no game
  // could never be joined or started again.
  PlayingReset reset{r};
  GameSettlement s = g->outcome(r.is_team, [&](int slot) {
    return r.seats[slot].account.user_seq == g->seatSeq(slot) && !r.seats[slot].leaving;
  });
  g->writeFile(logFiles_);
  ++gamesFinished_;

  auto result = std::make_unique<PendingResult>();
  result->gameId = g->id();
  result->winSlot = s.winSlot;
  result->pot = s.pot;
  result->exp = s.exp;
  result->settling = true;
  if (s.winSlot >= 0) result->winnerDummy = r.seats[s.winSlot].dummy();
  logf("room %d: game %lld won by slot %d (user %lld), pot %lld, exp %d, %lld moves", r.idx,
       static_cast<long long>(g->id()), s.winSlot, static_cast<long long>(s.winnerSeq),
       static_cast<long long>(s.pot), s.exp, static_cast<long long>(g->moves()));

  r.is_playing = false;
  touch(r);
  if (s.winSlot >= 0) r.win_pos = s.winSlot;
  for (auto& seat : r.seats) seat.ready = seat.dummy();
  result->timer = std::make_unique<boost::asio::steady_timer>(server_.io());
  result->timer->expires_after(kResultGrace);
  const int idx = r.idx;
  result->timer->async_wait([this, idx](const boost::system::error_code& ec) {
    if (ec) return;
    try {
      sendResult(idx);
    } catch (const std::exception& e) {
      LOG_ERROR("room %d: result not sent: %s", idx, e.what());
    }
  });
  r.result = std::move(result);

  // Pot, experience, records and the log in one store call, on the room's lane; kept and
  // tried again until the store takes it.
  auto u = std::make_unique<Unsettled>();
  u->gameId = g->id();
  u->lane = r.uid;
  u->roomIdx = idx;
  u->roomUid = r.uid;
  u->winner = s.winnerSeq;
  u->payouts = std::move(s.payouts);
  u->log = g->log();
  u->announced = true;
  u->what = "settled";
  submit(std::move(u));
  armDummies(r);
}

void Rooms::settled(int idx, std::uint64_t uid, std::int64_t gameId, std::int64_t winnerSeq,
                    StoreResult<Finished>& f) {
  if (!f.ok())
    LOG_ERROR("game %lld not settled, refunded at the next start: %s",
              static_cast<long long>(gameId), f.error().c_str());
  Room* r = room(idx);
  if (!r || r->uid != uid || !r->result || r->result->gameId != gameId) return;
  PendingResult& res = *r->result;
  res.settling = false;
  if (f.ok()) {
    for (const auto& st : f->settled) {
      for (auto& seat : r->seats)
        if (seat.account.user_seq == st.account.user_seq) seat.account = st.account;
      if (st.account.user_seq == winnerSeq) {
        res.winner = st.account;
        res.levelUp = st.leveled_up;
      }
    }
    if (res.winner.user_seq == 0 && f->winner) res.winner = *f->winner;
  }
  if (res.sendWhenSettled) sendResult(idx);
}

void Rooms::sendResult(int roomIdx) {
  Room* r = room(roomIdx);
  if (!r || !r->result) return;
  if (r->result->settling) {
    // It goes out once the store has answered (Rooms::settled).
    r->result->sendWhenSettled = true;
    return;
  }
  std::unique_ptr<PendingResult> res = std::move(r->result);
  if (res->timer) res->timer->cancel();
  if (res->winner.user_seq != 0) {
    broadcast(*r, msg::GameResultReply{userRecord(res->winner), res->levelUp});
  }
  // The clients' 3011 cleared every ready mark, and the result board is up by now on every
  // table, so a 3010 no longer falls into a running game there.
  announceDummiesReady(*r);
}

void Rooms::gameResult(Request& req, bool partner) {
  Room* r = room(req.peer.state.room_idx);
  auto drop = [&](const char* why) {
    LOG_DEBUG("%d from user %lld ignored: %s", req.id,
              static_cast<long long>(req.peer.state.user_seq), why);
  };
  // Late or repeated reports: the result has gone out.
  if (!r) return drop("the room is gone");
  if (!r->result) return drop("no result waits to go out");
  const PendingResult& res = *r->result;
  // The team report carries the same two figures as the winner's.
  std::int32_t coin = 0, exp = 0;
  if (partner) {
    auto m = req.read<msg::GameResultTeamRequest>();
    if (!m) return drop(m.error().c_str());
    coin = m->win_coin, exp = m->win_exp;
  } else {
    auto m = req.read<msg::GameResultRequest>();
    if (!m) return drop(m.error().c_str());
    coin = m->win_coin, exp = m->win_exp;
  }
  if (coin != res.pot || exp != res.exp)
    logf("room %d: user %lld reported win_coin %d win_exp %d; the server's result is %lld and %d",
         r->idx, static_cast<long long>(req.peer.state.user_seq), coin, exp,
         static_cast<long long>(res.pot), res.exp);
  if (partner) return drop("the partner's report changes nothing");
  const int me = req.peer.state.slot;
  const bool winnerSide =
      sameSide(*r, me, res.winSlot) || (res.winnerDummy && me == r->dummy_play_pos);
  if (!winnerSide) return drop("not from the winner's side");
  sendResult(r->idx);
}

void Rooms::abandonGame(Room& r) {
  std::unique_ptr<TableAuthority> g = std::move(r.game);
  r.is_playing = false;
  r.turnPeer = 0;
  touch(r);
  // Everyone left: the fees are forfeit like any leaver's. The record is closed so that a
  // restart does not refund a game its players walked out of.
  closeRecord(r.uid, *g, {}, "closed");
  ++gamesFinished_;
  logf("room %d: game %lld abandoned", r.idx, static_cast<long long>(g->id()));
}

void Rooms::closeRecord(std::uint64_t lane, const TableAuthority& g, std::vector<Payout> payouts,
                        const char* what) {
  g.writeFile(logFiles_);
  auto u = std::make_unique<Unsettled>();
  u->gameId = g.id();
  u->lane = lane;
  u->payouts = std::move(payouts);
  u->log = g.log();
  u->what = what;
  submit(std::move(u));
}

void Rooms::submit(std::unique_ptr<Unsettled> u) {
  const std::int64_t gameId = u->gameId;
  u->timer = std::make_unique<boost::asio::steady_timer>(server_.io());
  unsettled_[gameId] = std::move(u);
  trySettle(gameId);
}

void Rooms::trySettle(std::int64_t gameId) {
  auto it = unsettled_.find(gameId);
  if (it == unsettled_.end() || it->second->inFlight) return;
  Unsettled& u = *it->second;
  ++u.attempts;
  u.inFlight = true;
  server_.store().post(
      u.lane,
      [gameId, winner = u.winner, payouts = u.payouts, log = u.log](Storage& st) {
        Finished f;
        // A game already closed changes nothing: an attempt whose answer was lost after its
        // commit is not paid twice.
        f.settled = st.finishGame(gameId, winner, payouts, log);
        const bool paid = std::any_of(f.settled.begin(), f.settled.end(), [&](const Settled& x) {
          return x.account.user_seq == winner;
        });
        // A winner who left is not paid, but the others still see who won.
        if (!paid && winner != 0) {
          if (auto acc = st.account(winner)) f.winner = *acc;
        }
        return f;
      },
      [this, gameId](StoreResult<Finished>& f) {
        auto it = unsettled_.find(gameId);
        if (it == unsettled_.end()) return;
        Unsettled& u = *it->second;
        u.inFlight = false;
        if (!f.ok()) {
          u.failed = true;
          if (stopped_) {
            LOG_ERROR("game %lld not %s, refunded at the next start: %s",
                      static_cast<long long>(gameId), u.what, f.error().c_str());
            unsettled_.erase(it);
            return;
          }
          u.backoff = u.backoff.count() == 0 ? kSettleFirstWait
                                             : std::min(u.backoff * 2, kSettleLongestWait);
          LOG_ERROR("game %lld not %s (try %d): %s; trying again in %lld ms",
                    static_cast<long long>(gameId), u.what, u.attempts, f.error().c_str(),
                    static_cast<long long>(u.backoff.count()));
          u.timer->expires_after(u.backoff);
          u.timer->async_wait([this, gameId](const boost::system::error_code& ec) {
            if (!ec && !stopped_) trySettle(gameId);
          });
          return;
        }
        if (u.attempts > 1)
          logf("game %lld %s after %d tries", static_cast<long long>(gameId), u.what, u.attempts);
        std::unique_ptr<Unsettled> done = std::move(it->second);
        unsettled_.erase(it);
        if (done->announced) settled(done->roomIdx, done->roomUid, gameId, done->winner, f);
      });
}

bool Rooms::stillSettling(const Room& r) {
  // A first try still on its way is no reason to wait: the start goes on the same lane
  // behind it, and its answer comes first.
  if (!r.result || !r.result->settling) return false;
  auto it = unsettled_.find(r.result->gameId);
  if (it == unsettled_.end() || !it->second->failed) return false;
  if (!it->second->inFlight) {
    // Someone wants to play on: no need to sit out the rest of the wait.
    it->second->timer->cancel();
    trySettle(r.result->gameId);
  }
  return true;
}

int Rooms::refundRunningGames() {
  std::vector<int> running;
  for (const auto& [idx, r] : rooms_)
    if (r->game) running.push_back(idx);
  for (int idx : running) {
    Room& r = *rooms_.at(idx);
    refundGame(r);
    // Departures held for the game go through now; the room may close.
    applyHeldLeaves(r);
  }
  return static_cast<int>(running.size());
}

void Rooms::refundGame(Room& r) {
  std::unique_ptr<TableAuthority> g = std::move(r.game);
  // The worker runs what is queued before the process ends.
  closeRecord(r.uid, *g, g->refunds(r.coin), "refunded");
  r.is_playing = false;
  r.turnPeer = 0;
  touch(r);
  for (auto& seat : r.seats) {
    if (!seat.occupied()) continue;
    seat.account.coin += r.coin;
    seat.ready = seat.dummy();
  }
  logf("room %d: game %lld refunded", r.idx, static_cast<long long>(g->id()));
}

bool Rooms::closeRoom(int idx) {
  Room* r = room(idx);
  if (!r) return false;
  logf("room %d: closed by the operator", idx);
  if (r->game) {
    refundGame(*r);
    applyHeldLeaves(*r);
  }
  // The last human's departure closes the room; each departure may hand the room over, so
  // look it up again every time.
  for (int slot = 0; slot < kSeats; ++slot) {
    r = room(idx);
    if (!r) break;
    if (r->seats[slot].human() && r->seats[slot].peer)
      removePeer(*r, *r->seats[slot].peer, msg::kExitRoomReply, "the room was closed");
  }
  return true;
}

bool Rooms::removeFromTable(Peer& peer, const char* why) {
  Room* r = room(peer.state.room_idx);
  if (!r) return false;
  const int slot = peer.state.slot;
  if (slot < 0 || slot >= kSeats || r->seats[slot].peer != &peer) return false;
  logf("room %d: removing user %lld: %s", r->idx, static_cast<long long>(peer.state.user_seq), why);
  removePeer(*r, peer, msg::kExpelReply, why);
  return true;
}

}  // namespace server
