// The game of a room: ready, start (fees and the deal), every move checked on the replica and
// relayed, and the replica's result settled in storage.
#include <openssl/rand.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "game/driver.h"
#include "protocol/error_code.h"
#include "protocol/message_id.h"
#include "server/log.h"
#include "server/play/game_log.h"
#include "server/play/lobby.h"
#include "server/records.h"

namespace server {

namespace msg = protocol::msg;
namespace err = protocol::err;

namespace {

constexpr auto kResultGrace = std::chrono::seconds(2);

// A uniform shuffle of 1-54 from the operating system's cryptographic generator, so that
// no client can predict a deal from earlier ones.
void shuffleDeck(game::Card deck[game::kDeckSize]) {
  for (int i = 0; i < game::kDeckSize; ++i) deck[i] = static_cast<game::Card>(i + 1);
  std::uint32_t pool[64];
  int used = 64;
  auto next = [&]() {
    if (used == 64) {
      if (RAND_bytes(reinterpret_cast<unsigned char*>(pool), sizeof pool) != 1)
        throw std::runtime_error("no random bytes for the deal");
      used = 0;
    }
    return pool[used++];
  };
  for (int i = game::kDeckSize - 1; i > 0; --i) {
    const std::uint32_t n = static_cast<std::uint32_t>(i + 1);
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % n;  // reject the biased tail
    std::uint32_t v;
    do v = next();
    while (v >= limit);
    std::swap(deck[i], deck[v % n]);
  }
}

struct PlayingReset {
  Room& r;
  ~PlayingReset() { r.is_playing = false; }
};

bool sameSide(const Room& r, int a, int b) {
  return a == b || (r.is_team && a >= 0 && b >= 0 && (a & 1) == (b & 1));
}

}  // namespace

void Lobby::ready(Request& req) {
  Room* r = room(req.peer.state.room_idx);
  if (!r) return req.reply(err::kNoRoom);
  auto pos = req.int32("pos");
  auto on = req.boolean("ready");
  if (!pos || !on || *pos != req.peer.state.slot) return req.reply(err::kBadRequest);
  if (r->is_playing) return req.reply(err::kAlreadyPlaying);
  r->seats[*pos].ready = *on;
  broadcast(*r, msg::kReadyReply, [&](Writer& w) {
    w.Key("pos");
    w.Int(*pos);
    w.Key("ready");
    w.Bool(*on);
  });
}

void Lobby::start(Request& req) {
  Room* r = room(req.peer.state.room_idx);
  if (!r) return req.reply(err::kNoRoom);
  int e = err::kOk;
  if (!startGame(*r, req.peer, &e)) req.reply(e);
}

bool Lobby::startGame(Room& r, Peer& starter, int* e) {
  if (r.is_playing) return *e = err::kAlreadyPlaying, false;
  const int me = starter.state.slot;
  const bool owner = me == r.owner_pos;
  const bool dummiesClient = r.dummyCount() > 0 && me == r.dummy_play_pos;
  if (!owner && !dummiesClient) return *e = err::kBadRequest, false;
  const int n = r.userCount();
  if (n < 2 || (r.is_team && n != kSeats)) return *e = err::kNotAllReady, false;
  // The owner starts when everyone else is ready; the dummies' client (usually the owner
  // too) starts on its own when slots 1-3 are, slot 0 not counting. Either rule will do.
  bool othersReady = owner, oneToThreeReady = dummiesClient;
  for (int s = 0; s < kSeats; ++s) {
    const RoomSeat& seat = r.seats[s];
    if (!seat.occupied() || seat.dummy() || seat.ready) continue;
    if (s != me) othersReady = false;
    if (s != 0) oneToThreeReady = false;
  }
  if (!othersReady && !oneToThreeReady) return *e = err::kNotAllReady, false;
  if (r.dummyCount() > 0) {
    // Tops the pool's tickets up so that a dummy can always pay.
    auto refreshed = server_.storage().dummies(static_cast<int>(seatedDummies_.size()));
    for (auto& seat : r.seats)
      for (const auto& d : refreshed)
        if (seat.dummy() && seat.account.user_seq == d.user_seq) seat.account = d;
  }
  std::vector<Stake> stakes;
  for (auto& seat : r.seats) {
    if (!seat.occupied()) continue;
    if (seat.human()) {
      if (auto fresh = server_.storage().account(seat.account.user_seq)) seat.account = *fresh;
      if (seat.account.is_black) return *e = err::kBadRequest, false;
    }
    if (seat.account.coin < r.coin) return *e = err::kNotEnoughTickets, false;
    stakes.push_back({seat.account.user_seq, r.coin});
  }
  auto gameId = server_.storage().beginGame(r.channel, r.idx, r.is_team, stakes);
  if (!gameId) return *e = err::kNotEnoughTickets, false;

  auto g = std::make_unique<RoomGame>();
  g->id = *gameId;
  shuffleDeck(g->deck);
  game::RoomSetup setup;
  for (int s = 0; s < kSeats; ++s) {
    setup.seats[s] = !r.seats[s].occupied()  ? '-'
                     : s == r.dummy_play_pos ? 'L'
                     : r.seats[s].dummy()    ? 'D'
                                             : 'H';
    g->seatSeq[s] = r.seats[s].account.user_seq;
    g->seatDummy[s] = r.seats[s].dummy();
  }
  setup.winPos = r.win_pos;
  setup.team = r.is_team;
  setup.items = r.is_item;
  setup.channel = r.channel;
  setup.fee = r.coin;
  setup.ownerPos = r.owner_pos;
  setup.dummyPlayPos = r.dummy_play_pos;
  if (std::string why = setup.validate(); !why.empty()) {
    // Cannot happen for a room seated by this module; refuse rather than deal a broken table.
    logf("room %d: cannot start: %s", r.idx, why.c_str());
    server_.storage().finishGame(*gameId, 0, {}, "not started: " + why);
    return *e = err::kSystem, false;
  }
  game::setupRoom(g->table, setup);
  g->table.gameStart();
  g->table.getCards(g->deck);
  g->table.settle();
  g->log = gameLogDeal(r, *g) + '\n';

  r.is_playing = true;
  for (auto& seat : r.seats) {
    if (!seat.occupied()) continue;
    seat.account.coin -= r.coin;
    seat.ready = seat.dummy();
  }
  if (r.result) sendResult(r.idx);  // the last result goes out before the new game's deal
  r.game = std::move(g);
  if (r.dummyTimerArmed) r.dummyTimer->cancel();
  r.dummyTimerArmed = false;

  broadcast(r, msg::kStartReply, [&](Writer& w) {
    w.Key("coins");
    w.StartArray();
    for (const auto& seat : r.seats) w.Int64(seat.occupied() ? seat.account.coin : 0);
    w.EndArray();
  });
  broadcast(r, msg::kGetCards, [&](Writer& w) {
    w.Key("cards");
    w.StartArray();
    for (game::Card c : r.game->deck) w.Int(c);
    w.EndArray();
  });
  logf("room %d: game %lld started with %d players", r.idx, static_cast<long long>(*gameId), n);
  return true;
}

void Lobby::hitCard(Request& req) {
  Room* r = room(req.peer.state.room_idx);
  if (!r) return req.reply(err::kNoRoom);
  auto it = req.body.FindMember("hit_card");
  if (it == req.body.MemberEnd() || !it->value.IsArray() || it->value.Size() != 4)
    return req.reply(err::kBadRequest);
  int v[4];
  for (rapidjson::SizeType i = 0; i < 4; ++i) {
    const auto& x = it->value[i];
    if (!x.IsInt()) return req.reply(err::kBadRequest);
    v[i] = x.GetInt();
  }
  if (!r->game) {
    // A move that crossed the end of the game on the wire; nothing to apply it to.
    logf("room %d: move from user %lld with no game running", r->idx,
         static_cast<long long>(req.peer.state.user_seq));
    return;
  }
  const int seq = v[0], slot = v[1], card = v[2];
  int suit = v[3];
  Peer& sender = req.peer;
  const bool owns =
      slot >= 0 && slot < kSeats &&
      (r->seats[slot].human() ? r->seats[slot].peer == &sender
                              : r->seats[slot].dummy() && sender.state.slot == r->dummy_play_pos);
  if (!owns) return cheater(*r, sender, "move for a seat not his", game::MoveError::BadSlot);
  RoomGame& g = *r->game;
  const game::Move move = game::Move::fromWire(card, suit);
  if (auto e = g.table.enter(slot, move, game::Door::Authority, seq).error;
      e != game::MoveError::Ok)
    return cheater(*r, sender, "move", e);
  // Relay and log what the replica applied, not what the sender wrote.
  suit = game::isSeven(card) ? g.table.state().chosenSuit : game::kNoSuit;
  g.log += gameLogMove(seq, slot, card, suit, g.table.state().hash());
  g.log += '\n';
  ++g.moves;
  ++relayed_;
  broadcast(
      *r, msg::kHitCard,
      [&](Writer& w) {
        w.Key("hit_card");
        w.StartArray();
        w.Int(seq);
        w.Int(slot);
        w.Int(card);
        w.Int(suit);
        w.EndArray();
      },
      &sender);
  afterMove(*r, sender);
}

void Lobby::useItem(Request& req) {
  Room* r = room(req.peer.state.room_idx);
  if (!r) return req.reply(err::kNoRoom);
  auto isDummy = req.boolean("is_dummy");
  auto userSeq = req.int64("user_seq");
  auto pos = req.int32("pos");
  auto item = req.int32("item_seq");
  auto card0 = req.int32("card0");
  auto card1 = req.int32("card1");
  auto seq = req.int32("hit_seq");
  if (!isDummy || !userSeq || !pos || !item || !card0 || !card1 || !seq)
    return req.reply(err::kBadRequest);
  if (!r->game) {
    logf("room %d: item use from user %lld with no game running", r->idx,
         static_cast<long long>(req.peer.state.user_seq));
    return;
  }
  Peer& sender = req.peer;
  const int slot = *pos;
  bool owns = false;
  if (slot >= 0 && slot < kSeats) {
    const RoomSeat& seat = r->seats[slot];
    if (seat.human())
      owns = seat.peer == &sender && !*isDummy && *userSeq == sender.state.user_seq;
    else if (seat.dummy())
      owns =
          sender.state.slot == r->dummy_play_pos && *isDummy && *userSeq == seat.account.user_seq;
  }
  if (!owns) return cheater(*r, sender, "item use for a seat not his", game::MoveError::BadSlot);
  RoomGame& g = *r->game;
  if (*seq != g.table.state().hitSeq + 1)
    return cheater(*r, sender, "item use", game::MoveError::OutOfSequence);
  const bool human = r->seats[slot].human();
  // A dummy's items cost nothing; a player's must be in his stock.
  if (human && server_.storage().ownedCount(*userSeq, *item) <= 0)
    return cheater(*r, sender, "item use without the item", game::MoveError::ItemNotUsable);
  const game::Move move = game::Move::useItem(*item, *card0, *card1);
  if (auto e = g.table.enter(slot, move, game::Door::Authority, *seq).error;
      e != game::MoveError::Ok)
    return cheater(*r, sender, "item use", e);
  if (human && !server_.storage().consumeItem(*userSeq, *item))
    logf("room %d: item %d of user %lld could not be taken from stock", r->idx, *item,
         static_cast<long long>(*userSeq));
  g.log += gameLogItem(*seq, slot, *item, *card0, *card1, !human, g.table.state().hash());
  g.log += '\n';
  ++g.moves;
  ++relayed_;
  broadcast(
      *r, msg::kUseItem,
      [&](Writer& w) {
        w.Key("hit_seq");
        w.Int(*seq);
        w.Key("pos");
        w.Int(slot);
        w.Key("item_seq");
        w.Int(*item);
        w.Key("card0");
        w.Int(*card0);
        w.Key("card1");
        w.Int(*card1);
        w.Key("is_dummy");
        w.Bool(!human);
        w.Key("user_seq");
        w.Int64(*userSeq);
      },
      &sender);
  afterMove(*r, sender);
}

void Lobby::cheater(Room& r, Peer& peer, const char* what, game::MoveError e) {
  logf("room %d: removing user %lld: illegal %s (%s)", r.idx,
       static_cast<long long>(peer.state.user_seq), what, game::toString(e));
  removePeer(r, peer, msg::kExpelReply, "removed for an illegal move");
}

void Lobby::afterMove(Room& r, const Peer& sender) {
  if (r.game && !r.game->table.state().is_playing) settle(r);
  // The sender saw no 2016 before this move; when he sends the next one too (an item use
  // and then his card, or a dummy after him), he may have sent it already.
  if (!r.heldLeaves.empty() && nextMover(r) != &sender) applyHeldLeaves(r);
}

void Lobby::settle(Room& r) {
  std::unique_ptr<RoomGame> g = std::move(r.game);
  // The room is free again whatever happens below: a room left playing with no game
  // could never be joined or started again.
  PlayingReset reset{r};
  const game::TableState& s = g->table.state();
  const int winner = s.winnerSlot;
  const int exp = winner >= 0 ? g->table.experience() : 0;
  const std::int64_t pot = s.pot;

  // The winning side is paid if it is still seated: who left forfeited.
  std::vector<Payout> payouts;
  for (int slot = 0; slot < kSeats && winner >= 0; ++slot) {
    if (!sameSide(r, slot, winner) || g->seatSeq[slot] == 0) continue;
    if (r.seats[slot].account.user_seq != g->seatSeq[slot] || r.seats[slot].leaving) continue;
    payouts.push_back({g->seatSeq[slot], pot, exp});
  }
  const std::int64_t winnerSeq = winner >= 0 ? g->seatSeq[winner] : 0;
  std::vector<Settled> settled;
  try {
    settled = server_.storage().finishGame(g->id, winnerSeq, payouts, g->log);
  } catch (const std::exception& e) {
    // The record stays open, so the next start refunds its stakes.
    logf("room %d: game %lld not settled, refunded at the next start: %s", r.idx,
         static_cast<long long>(g->id), e.what());
  }
  ++gamesFinished_;

  auto result = std::make_unique<PendingResult>();
  result->winSlot = winner;
  result->pot = pot;
  result->exp = exp;
  for (const auto& st : settled) {
    for (auto& seat : r.seats)
      if (seat.account.user_seq == st.account.user_seq) seat.account = st.account;
    if (st.account.user_seq == winnerSeq) {
      result->winner = st.account;
      result->levelUp = st.leveled_up;
    }
  }
  if (result->winner.user_seq == 0 && winnerSeq != 0) {
    try {
      if (auto acc = server_.storage().account(winnerSeq)) result->winner = *acc;
    } catch (const std::exception& e) {
      logf("room %d: winner %lld not read: %s", r.idx, static_cast<long long>(winnerSeq), e.what());
    }
  }

  // The log file is a copy for the operator; the record in storage is the one that counts.
  // Its folder is made when a write first fails, not before every game: under load a game
  // ends every few milliseconds.
  try {
    const std::string dir = gameLogDir(server_.settings());
    const std::string path = dir + "/game-" + std::to_string(g->id) + ".log";
    auto write = [&] {
      std::ofstream out(path);
      out << g->log;
      out.close();
      return !out.fail();
    };
    if (!write()) {
      std::filesystem::create_directories(dir);
      if (!write())
        logf("game %lld: log file %s not written", static_cast<long long>(g->id), path.c_str());
    }
  } catch (const std::exception& ex) {
    logf("game %lld: log file not written: %s", static_cast<long long>(g->id), ex.what());
  }
  logf("room %d: game %lld won by slot %d (user %lld), pot %lld, exp %d, %lld moves", r.idx,
       static_cast<long long>(g->id), winner, static_cast<long long>(winnerSeq),
       static_cast<long long>(pot), exp, static_cast<long long>(g->moves));

  r.is_playing = false;
  if (winner >= 0) r.win_pos = winner;
  for (auto& seat : r.seats) seat.ready = seat.dummy();
  result->timer = std::make_unique<boost::asio::steady_timer>(server_.io());
  result->timer->expires_after(kResultGrace);
  const int idx = r.idx;
  result->timer->async_wait([this, idx](const boost::system::error_code& ec) {
    if (ec) return;
    try {
      sendResult(idx);
    } catch (const std::exception& e) {
      logf("room %d: result not sent: %s", idx, e.what());
    }
  });
  r.result = std::move(result);
  armDummies(r);
}

void Lobby::sendResult(int roomIdx) {
  Room* r = room(roomIdx);
  if (!r || !r->result) return;
  std::unique_ptr<PendingResult> res = std::move(r->result);
  if (res->timer) res->timer->cancel();
  if (res->winner.user_seq == 0) return;
  broadcast(*r, msg::kGameResultReply, [&](Writer& w) {
    w.Key("win_user");
    writeUser(w, res->winner);
    w.Key("is_levelup");
    w.Bool(res->levelUp);
  });
}

void Lobby::gameResult(Request& req, bool partner) {
  Room* r = room(req.peer.state.room_idx);
  if (!r || !r->result) return;  // late or repeated reports: the result has gone out
  const PendingResult& res = *r->result;
  auto coin = req.int64("win_coin");
  auto exp = req.int64("win_exp");
  if ((coin && *coin != res.pot) || (exp && *exp != res.exp))
    logf(
        "room %d: user %lld reported win_coin %lld win_exp %lld; the server's result is %lld and "
        "%d",
        r->idx, static_cast<long long>(req.peer.state.user_seq),
        static_cast<long long>(coin.value_or(-1)), static_cast<long long>(exp.value_or(-1)),
        static_cast<long long>(res.pot), res.exp);
  if (partner) return;
  const int me = req.peer.state.slot;
  const bool winnerSide =
      sameSide(*r, me, res.winSlot) || (res.winner.is_dummy && me == r->dummy_play_pos);
  if (winnerSide) sendResult(r->idx);
}

void Lobby::abandonGame(Room& r) {
  std::unique_ptr<RoomGame> g = std::move(r.game);
  r.is_playing = false;
  // Everyone left: the fees are forfeit like any leaver's, and the record is closed so a
  // restart does not refund a game its players walked out of.
  try {
    server_.storage().finishGame(g->id, 0, {}, g->log);
  } catch (const std::exception& e) {
    logf("room %d: game %lld not closed, refunded at the next start: %s", r.idx,
         static_cast<long long>(g->id), e.what());
  }
  ++gamesFinished_;
  logf("room %d: game %lld abandoned", r.idx, static_cast<long long>(g->id));
}

}  // namespace server
