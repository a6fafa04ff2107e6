// Arbitrary event names and argument texts through GameNetwork's real handler table, with
// and without a room, logged in or not. A reply whose envelope says "err" != 0 may only
// clear waitingReply and queue a message; everything else must stay as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "client/app/app_delegate.h"
#include "client/app/screen_tags.h"
#include "client/net/game_network.h"
#include "client/net/message_handlers.h"
#include "engine/director.h"
#include "engine/headless/headless_app.h"
#include "engine/log.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "protocol/envelope.h"
#include "protocol/message_id.h"

using namespace client;

namespace {

// Fires one server event per input at the client's network handlers and aborts if an error reply
// changes the watched state. The first byte sets the connection, login, room and seat, the second
// picks the event, and the rest is its argument. World, with the app, its network and a socket
// that sends nothing, is built once and serves all later inputs, so the state is set again before
// each event and trimmed after it. dumpState turns the watched fields into text, taken just before
// and just after the event, and the two texts are compared.
class QuietActivity : public ActivityBridge {
 public:
  std::string isOneStore() override { return "0"; }
  std::string getAppVersion() override { return "1.0.5"; }
  std::string getUUID() override { return "fuzz-device"; }
  std::string getPushID() override { return ""; }
  void moveUpgrade() override {}
  void showAd() override {}
  void hideAd() override {}
  void showAdA() override {}
  void kakaoLink() override {}
};

// Keeps the handlers GameNetwork binds, so the fuzzer can fire them.
class CapturingSocket : public engine::net::SocketIO {
 public:
  void emit(const std::string&, const std::string&) override {}
  void disconnect() override {}
  // Reports an open socket whatever happens; the connection state that varies is the flag set on
  // the network itself.
  bool isConnected() const override { return true; }
};

struct World {
  // Declared before app, so it is destroyed after the app it runs.
  engine::headless::HeadlessApp host;
  std::unique_ptr<AppDelegate> app;
  GameNetwork* net = nullptr;
  // Borrowed: the factory below gives ownership away and keeps this pointer, which is replaced
  // whenever the factory makes another socket.
  CapturingSocket* socket = nullptr;

  World() {
    engine::setLogSink([](const std::string&) {});
    engine::Preferences::getInstance()->setFilePath("/tmp/cardhall-fuzz-prefs.json");
    app = std::make_unique<AppDelegate>(std::make_unique<QuietActivity>());
    host.launch(*app);
    host.step();
    // The factory captures this, so a World must stay at one address, as the static one does.
    net = app->createNetwork("ws://127.0.0.1:1",
                             [this](const std::string&, engine::net::SocketIODelegate&) {
                               auto s = std::make_unique<CapturingSocket>();
                               socket = s.get();
                               return s;
                             });
  }
};

// A field missing from this text is not checked, so new shared state belongs here. waitingReply
// and the queue are left out because an error reply may change them. The separators keep 1 and 23
// distinct from 12 and 3.
std::string dumpState(const AppDelegate& app, const GameNetwork& net) {
  std::ostringstream out;
  out << net.loggedIn << ' ' << net.connectState << ' ' << net.handlers().inviteChannelIdx << ' '
      << net.handlers().inviteRoomIdx << '|';
  const User& u = *app.session().user;
  out << u.user_seq << ' ' << u.coin << ' ' << u.exp << ' ' << u.level_seq << ' ' << u.max_exp
      << ' ' << u.nickname << ' ' << u.char_seq << '|';
  for (const auto& item : app.session().myItems)
    out << item->item_seq << ':' << item->item_count << ',';
  out << '|' << app.session().shopItems.size() << '|' << app.session().notice << '|'
      << app.session().currentChannelIdx << ' ' << app.session().currentMinLevel << ' '
      << app.session().myPos << ' ' << app.session().lowTicketNotice << '|';
  if (app.session().currentRoom) {
    const Room& r = *app.session().currentRoom;
    out << r.idx << ' ' << r.user_count << ' ' << r.is_playing << ' ' << r.coin;
    // An empty slot prints -1 and 0 in place of its user's fields, so a user who appears or
    // vanishes normally shows up as well.
    for (int i = 0; i < Room::kSlots; ++i) {
      out << ' ' << r.userSeqs[i] << ' ' << r.user_ready[i] << ' '
          << (r.users[i] ? r.users[i]->coin : -1) << ' ' << (r.users[i] && r.users[i]->leftGame);
    }
  }
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size < 2) return 0;
  std::uint8_t flags = data[0];
  std::uint8_t pick = data[1];
  std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  // The event: one of the server's ids (and the two connection events) most of the time,
  // otherwise a name taken from the input.
  auto ids = protocol::msg::serverIds();
  std::string name;
  std::string arg = rest;
  // The two extra choices follow the ids: with 30 ids, pick 30 means connect, 31 disconnect, and
  // 32 wraps round to the first id.
  std::size_t choices = ids.size() + 2;
  if (pick < 240) {
    std::size_t i = pick % choices;
    name = i < ids.size() ? protocol::msg::idText(ids[i])
                          : (i == ids.size() ? "connect" : "disconnect");
  } else {
    // Without a line break the whole rest is the name and the argument is empty.
    std::size_t cut = rest.find('\n');
    name = rest.substr(0, cut);
    arg = cut == std::string::npos ? "" : rest.substr(cut + 1);
  }

  AppDelegate& app = *world.app;
  GameNetwork& net = *world.net;
  // An earlier event may have left the network without a client, and the first input finds none if
  // nothing has connected yet.
  if (!net.client) net.connect();
  // For example, flags 0x1b means connected, logged in, not reconnecting, in a room, at seat 1.
  net.connected = flags & 1;
  net.loggedIn = flags & 2;
  net.connectState = (flags & 4) ? NetworkLink::kStateReconnecting : NetworkLink::kStateNormal;
  if (flags & 8) {
    // A room left by the previous input is kept with whatever its events did to it; only a new one
    // gets its two users here.
    if (!app.session().currentRoom) {
      app.session().currentRoom = Room::create();
      app.session().currentRoom->user_count = 2;
      app.session().currentRoom->users[0] = User::create();
      app.session().currentRoom->users[1] = User::create();
    }
  } else {
    app.session().currentRoom = nullptr;
  }
  app.session().myPos = (flags >> 4) & 3;

  // Taken after the setup above, so that only the event can make a difference.
  std::string before = dumpState(app, net);
  auto envelope = protocol::parseEnvelope(arg);
  world.socket->fire(name, arg);
  // The two connection events are exempt even when their argument reads as an error envelope,
  // since they are not replies.
  if (envelope && envelope->err != 0 && name != "connect" && name != "disconnect" &&
      dumpState(app, net) != before) {
    std::abort();  // an error reply changed the shared state
  }

  // Keep the scene and the queue from growing without bound.
  if (engine::Scene* scene = engine::Director::getInstance()->getRunningScene()) {
    while (scene->getChildByTag(screen::kDialogTag)) scene->removeChildByTag(screen::kDialogTag);
  }
  net.queue.clear();
  if (app.session().myItems.size() > 64) app.session().myItems.clear();
  // Runs after the comparison, so changes made by a frame are not blamed on the event.
  world.host.step();
  return 0;
}
