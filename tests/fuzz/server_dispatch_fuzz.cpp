// Arbitrary event names and arguments into the server's message handling, from a peer
// that is not logged in and from one that is. Every reply must be a well-formed envelope,
// and nothing a peer that is not logged in sends may change the database.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/engine_io.h"
#include "protocol/envelope.h"
#include "protocol/message_id.h"
#include "protocol/socket_io.h"
#include "server/server.h"
#include "tests/fuzz/temp_server.h"

namespace {

struct World {
  fuzzin::TempServer srv;
  std::shared_ptr<fuzzin::CheckingPeer> anon = std::make_shared<fuzzin::CheckingPeer>(1);
  std::shared_ptr<fuzzin::CheckingPeer> member = std::make_shared<fuzzin::CheckingPeer>(2);

  World() {
    auto& st = srv->storage();
    auto me = st.loginByDevice("fuzz-member", "day", 1000, 0).account;
    auto pal = st.loginByDevice("fuzz-pal", "day", 1000, 0).account;
    st.setProfile(pal.user_seq, "pal", 1);
    st.addFriend(me.user_seq, pal.user_seq, 50);
    srv->login(*member, me);
  }

  // Everything a message could change, as text.
  std::string snapshot() {
    auto& st = srv->storage();
    std::string out;
    for (std::int64_t seq = 1; seq <= 8; ++seq) {
      auto a = st.account(seq);
      if (!a) break;
      out += std::to_string(a->coin) + "/" + std::to_string(a->level_seq) + "/" + a->nickname +
             "/" + std::to_string(a->char_seq) + ";";
      for (const auto& it : st.ownedItems(seq))
        out += std::to_string(it.item_seq) + "x" + std::to_string(it.count);
      out += std::to_string(st.friends(seq).size()) + st.tokenHash(seq) + "|";
    }
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  const bool asMember = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  auto nl = rest.find('\n');
  std::string name(rest.substr(0, nl));
  std::string arg(nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1));
  // Short names are mostly turned into real ids so the handlers get exercised.
  if (name.size() == 1) {
    auto ids = protocol::msg::clientIds();
    name = protocol::msg::idText(ids[static_cast<unsigned char>(name[0]) % ids.size()]);
  }

  if (asMember) {
    world.srv.event(*world.member, name, arg);
    if (!world.member->state.loggedIn()) std::abort();
    if (world.srv->storage().account(world.member->state.user_seq)->coin < 0) std::abort();
    return 0;
  }
  auto id = protocol::msg::parseId(name);
  if (id && (*id == protocol::msg::kLogin || *id == protocol::msg::kAutoLogin))
    return 0;  // may log in: by design
  const std::string before = world.snapshot();
  world.srv.event(*world.anon, name, arg);
  if (world.anon->state.loggedIn() || world.snapshot() != before) std::abort();
  return 0;
}
