// Helpers for the room, game and chat tests: logged-in players, rooms, and a local mirror of
// a room's table built from the deal the server sends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/driver.h"
#include "game/game_table.h"
#include "server/play/rooms.h"
#include "tests/server/harness.h"

namespace server_test {

struct Player {
  std::unique_ptr<TestClient> c;
  std::int64_t seq = 0;
  std::string nickname;

  TestClient& operator*() { return *c; }
  TestClient* operator->() { return c.get(); }
};

// Logs a device in and gives it a nickname.
inline Player joinAs(TestServer& srv, const std::string& nickname) {
  Player p;
  p.c = std::make_unique<TestClient>(srv.port());
  Reply r = p.c->login("dev-" + nickname);
  EXPECT_EQ(r.err, 0) << r.text;
  p.seq = r.msg()["user"]["user_seq"].GetInt64();
  Reply n = p.c->request(1002, "{\"nickname\":\"" + nickname + "\",\"char_seq\":3}", 1012);
  EXPECT_EQ(n.err, 0) << n.text;
  p.nickname = nickname;
  return p;
}

inline std::string makeRoomJson(int channel, int coin, bool item, bool team, int seats) {
  return "{\"channel_idx\":" + std::to_string(channel) + ",\"coin\":" + std::to_string(coin) +
         ",\"is_item\":" + (item ? "true" : "false") + ",\"is_team\":" + (team ? "true" : "false") +
         ",\"max_user_count\":" + std::to_string(seats) + "}";
}

// Creates a room and returns its idx (0 on failure).
inline int makeRoom(Player& p, int channel = 1, int coin = 1, bool item = false, bool team = false,
                    int seats = 4) {
  Reply r = p->request(2002, makeRoomJson(channel, coin, item, team, seats), 2012);
  EXPECT_EQ(r.err, 0) << r.text;
  return r.err == 0 ? r.msg()["room"]["idx"].GetInt() : 0;
}

inline Reply joinRoom(Player& p, int channel, int idx) {
  return p->request(
      2003,
      "{\"channel_idx\":" + std::to_string(channel) + ",\"room_idx\":" + std::to_string(idx) + "}",
      2013);
}

// Waits until the server has handled everything this client sent before.
inline void sync(Player& p) { p->request(9000, "{}", 9010); }

// p[0] makes a room of n seats, the others join it and press ready, p[0] starts the game.
// Returns the room's idx.
inline int startTogether(Player* p, int n) {
  const int idx = makeRoom(p[0], 1, 1, false, false, n);
  for (int s = 1; s < n; ++s) {
    EXPECT_EQ(joinRoom(p[s], 1, idx).err, 0);
    p[s]->emit(3000, "{\"pos\":" + std::to_string(s) + ",\"ready\":true}");
    sync(p[s]);
  }
  EXPECT_EQ(p[0]->request(3001, "{}", 3011).err, 0);
  return idx;
}

inline std::int64_t coinOf(TestServer& srv, std::int64_t seq) {
  return srv.call([&](server::Server& s) { return s.storage().account(seq)->coin; });
}

inline std::string hitJson(int seq, int slot, int card, int suit) {
  return "{\"hit_card\":[" + std::to_string(seq) + "," + std::to_string(slot) + "," +
         std::to_string(card) + "," + std::to_string(suit) + "]}";
}

// The table as the server's replica sees it, rebuilt from a 3012 deal: `dummies` marks the
// computer players' slots, `seats` the occupied ones.
inline void mirrorTable(game::GameTable& t, const rapidjson::Value& cards, const bool seats[4],
                        const bool dummies[4], int winPos = 0, bool team = false,
                        bool items = false, int channel = 1, int fee = 1) {
  game::RoomSetup setup;
  int first = -1;
  for (int s = 0; s < 4; ++s)
    if (seats[s] && first < 0) first = s;
  for (int s = 0; s < 4; ++s)
    setup.seats[s] = !seats[s] ? '-' : s == first ? 'L' : dummies[s] ? 'D' : 'H';
  setup.winPos = winPos;
  setup.team = team;
  setup.items = items;
  setup.channel = channel;
  setup.fee = fee;
  game::setupRoom(t, setup);
  game::Card deck[game::kDeckSize];
  for (int i = 0; i < game::kDeckSize; ++i) deck[i] = static_cast<game::Card>(cards[i].GetInt());
  t.gameStart();
  t.getCards(deck);
  t.settle();
}

inline std::uint64_t replicaHash(TestServer& srv, int roomIdx) {
  return srv.call([&](server::Server& s) -> std::uint64_t {
    auto* room = s.module<server::Rooms>()->room(roomIdx);
    return room && room->game ? room->game->table().state().hash() : 0;
  });
}

// The slot to move on the server's replica; -1 when no game runs.
inline int replicaTurn(TestServer& srv, int roomIdx) {
  return srv.call([&](server::Server& s) {
    auto* room = s.module<server::Rooms>()->room(roomIdx);
    if (!room || !room->game) return -1;
    const auto& t = room->game->table();
    return t.getRealTurnPos(t.turnPos());
  });
}

// A computer player's move as its client sends it: 3003, or 3004 for its defence item.
inline std::pair<int, std::string> moveJson(const game::Report& m, std::int64_t dummySeq) {
  if (!m.isItem) return {3003, hitJson(m.seq, m.slot, m.card, m.suit)};
  std::ostringstream j;
  j << "{\"is_dummy\":true,\"user_seq\":" << dummySeq << ",\"pos\":" << m.slot
    << ",\"item_seq\":" << m.item << ",\"card0\":" << m.card0 << ",\"card1\":" << m.card1
    << ",\"hit_seq\":" << m.seq << "}";
  return {3004, j.str()};
}

// The next move on the server's replica, as the client that moves that seat sends it: the
// computer player's for a dummy, else a draw. Also the move itself, to apply to a mirror.
inline std::pair<int, std::string> nextMove(TestServer& srv, int roomIdx,
                                            game::Report* move = nullptr) {
  return srv.call([&](server::Server& s) -> std::pair<int, std::string> {
    auto* room = s.module<server::Rooms>()->room(roomIdx);
    if (!room || !room->game) return {0, ""};
    const auto& t = room->game->table();
    const int slot = t.getRealTurnPos(t.turnPos());
    game::Report m;
    m.seq = t.hitSeq() + 1;
    m.slot = slot;
    if (room->seats[slot].dummy()) m = *server::computerMove(t);
    if (move) *move = m;
    return moveJson(m, room->seats[slot].account.user_seq);
  });
}

// Departures the room holds back until the next move.
inline int heldLeaves(TestServer& srv, int roomIdx) {
  return srv.call([&](server::Server& s) {
    auto* room = s.module<server::Rooms>()->room(roomIdx);
    return room ? static_cast<int>(room->heldLeaves.size()) : 0;
  });
}

// A player alone in a four-seat room he made (free for all, no items) waits for the three
// dummies, starts the game and plays all of it offline, as its client would (its own
// player acting by the turn time-out, the dummies by the computer player). Returns the moves
// to send, in order; empty when the game did not start.
inline std::vector<game::Report> wholeGameAgainstDummies(Player& solo) {
  std::vector<game::Report> reports;
  for (int i = 0; i < 3; ++i) solo->expect(2014);
  if (solo->request(3001, "{}", 3011).err != 0) return reports;
  Reply deal = solo->expect(3012);
  game::Card deck[game::kDeckSize];
  for (int i = 0; i < game::kDeckSize; ++i)
    deck[i] = static_cast<game::Card>(deal.msg()["cards"][i].GetInt());
  game::RoomSetup setup;
  setup.seats[0] = 'L';
  setup.seats[1] = setup.seats[2] = setup.seats[3] = 'D';
  game::ClientDriver driver;
  driver.keepReports(&reports);
  if (!driver.start(setup, deck)) return {};
  while (driver.step() == game::ClientDriver::Outcome::Running) {
  }
  return reports;
}

}  // namespace server_test
