// Arbitrary room and game messages from two seated players in the middle of a game: moves
// built near the next hit_seq, item uses, results, ready, start, leave, expel, chat and
// invitations with any argument. Every delivered frame must be one well-formed envelope, no
// balance may go negative, the seats and the sessions must agree, and the replica's table
// must keep its invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "game/game_record.h"
#include "protocol/engine_io.h"
#include "protocol/envelope.h"
#include "protocol/socket_io.h"
#include "server/play/rooms.h"
#include "server/server.h"
#include "tests/fuzz/fuzz_inputs.h"
#include "tests/fuzz/temp_server.h"

namespace {

struct World {
  fuzzin::TempServer srv{[](server::Settings& s) { s.dummy_delay = 1e6; }};
  std::shared_ptr<fuzzin::CheckingPeer> peers[2] = {std::make_shared<fuzzin::CheckingPeer>(1),
                                                    std::make_shared<fuzzin::CheckingPeer>(2)};

  World() {
    auto& st = srv->storage();
    auto a = st.loginByDevice("fuzz-a", "day", 1000000, 0).account;
    auto b = st.loginByDevice("fuzz-b", "day", 1000000, 0).account;
    st.setProfile(a.user_seq, "fa", 1);
    st.setProfile(b.user_seq, "fb", 1);
    st.addFriend(a.user_seq, b.user_seq, 50);
    for (int item = 15; item <= 23; ++item)
      for (auto seq : {a.user_seq, b.user_seq}) st.buyItem(seq, 4, item, 99);
    srv->login(*peers[0], *st.account(a.user_seq));
    srv->login(*peers[1], *st.account(b.user_seq));
  }
  server::Rooms& lobby() { return *srv->module<server::Rooms>(); }
  void send(int who, int id, const std::string& arg) {
    srv.event(*peers[who], std::to_string(id), arg);
  }

  server::Room* table() {
    auto& st = peers[0]->state;
    server::Room* r = st.inRoom() ? lobby().room(st.room_idx) : nullptr;
    return r && r->game && peers[1]->state.room_idx == st.room_idx ? r : nullptr;
  }

  // Two players dealt in, in a room of three seats.
  void seat() {
    for (int who : {0, 1})
      if (peers[who]->state.inRoom()) send(who, 2005, "{}");
    send(0, 2002,
         "{\"channel_idx\":1,\"coin\":1,\"is_item\":true,\"is_team\":false,\"max_user_count\":3}");
    send(1, 2003,
         "{\"channel_idx\":1,\"room_idx\":" + std::to_string(peers[0]->state.room_idx) + "}");
    send(1, 3000, "{\"pos\":1,\"ready\":true}");
    send(0, 3001, "{}");
  }

  void check() {
    for (auto& p : peers) {
      auto acc = srv->storage().account(p->state.user_seq);
      if (!acc || acc->coin < 0) std::abort();
      if (!p->state.inRoom()) continue;
      server::Room* r = lobby().room(p->state.room_idx);
      if (!r || p->state.slot < 0 || p->state.slot > 3 || r->seats[p->state.slot].peer != p.get())
        std::abort();
    }
    for (const auto& [idx, r] : lobby().rooms()) {
      if (r->humanCount() == 0) std::abort();
      if (r->game && !r->game->table().state().check_invariants().empty()) std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 2) return 0;
  if (!world.table()) world.seat();
  const int who = data[0] & 1;
  const bool built = data[0] & 2;
  const int id = fuzzin::kPlayTableIds[data[1] % std::size(fuzzin::kPlayTableIds)];
  std::string arg(reinterpret_cast<const char*>(data + 2), size - 2);
  if (built && size >= 6) {
    // A move close to the next one, so that the legality checks themselves are reached.
    server::Room* r = world.table();
    const int next = r ? r->game->table().state().hitSeq + 1 : 1;
    const int seq = next + static_cast<int>(data[2] % 3) - 1;
    const int slot = data[3] % 5;
    const int card = data[4] % 2 ? 99 : data[4] % 56;
    const int suit = data[5] % 7;
    // The sender's table hash: none, the replica's, another one, or not a hash at all.
    const int hashKind = size >= 7 ? data[6] % 4 : 0;
    const std::uint64_t replicaHash = r ? r->game->table().state().hash() : 0;
    const std::string hash =
        hashKind == 1   ? ",\"hash\":\"" + game::record::hashText(replicaHash) + "\""
        : hashKind == 2 ? ",\"hash\":\"" + game::record::hashText(replicaHash ^ data[6]) + "\""
        : hashKind == 3 ? ",\"hash\":" + std::to_string(replicaHash)
                        : std::string();
    if (id == 3004) {
      arg = "{\"is_dummy\":false,\"user_seq\":" + std::to_string(world.peers[who]->state.user_seq) +
            ",\"pos\":" + std::to_string(slot) +
            ",\"item_seq\":" + std::to_string(14 + data[4] % 12) +
            ",\"card0\":" + std::to_string(static_cast<int>(data[5] % 6) - 1) +
            ",\"card1\":-1,\"hit_seq\":" + std::to_string(seq) + hash + "}";
    } else {
      arg = "{\"hit_card\":[" + std::to_string(seq) + "," + std::to_string(slot) + "," +
            std::to_string(card) + "," + std::to_string(suit) + "]" + hash + "}";
    }
    const std::int64_t desyncs = world.lobby().desyncs();
    world.send(who, id, arg);
    // A move counts once at most, and only with a hash that is not the replica's.
    const std::int64_t added = world.lobby().desyncs() - desyncs;
    if (added < 0 || added > 1 || (added == 1 && hashKind != 2)) std::abort();
    world.check();
    return 0;
  }
  world.send(who, id, arg);
  world.check();
  return 0;
}
