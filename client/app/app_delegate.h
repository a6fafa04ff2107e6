#pragma once
// The one application object: configures the display, reads the preferences, asks the
// activity which store build this is, runs the intro scene, and holds the state that outlives
// scenes. It also carries the custom-event helpers every screen registers through, and the
// background / foreground sequences that close and reopen the server connection.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/app/network_link.h"
#include "client/model/my_item.h"
#include "client/model/room.h"
#include "client/model/user.h"
#include "client/platform/activity_bridge.h"
#include "engine/application.h"
#include "engine/event.h"
#include "engine/ref.h"

namespace engine {
class AudioEngine;
class EventListener;
class EventListenerCustom;
class Scene;
}  // namespace engine

class AppDelegate : public engine::Application {
 public:
  using SceneFactory = std::function<engine::Scene*()>;

  // Without an activity the desktop one is used (settings from the environment).
  explicit AppDelegate(std::unique_ptr<ActivityBridge> activity = nullptr);
  ~AppDelegate() override;

  // The live delegate (the engine's single application instance), or null.
  static AppDelegate* getInstance();

  bool applicationDidFinishLaunching() override;
  void applicationDidEnterBackground() override;
  void applicationWillEnterForeground() override;

  // ---- Custom events (on the connection's dispatcher; nothing without a connection) ----------
  engine::EventListenerCustom* addCustomEventListener(
      const std::string& eventName, const std::function<void(engine::EventCustom*)>& callback);
  void removeEventListener(engine::EventListener* listener);
  void removeCustomEventListeners(const std::string& eventName);

  // Plays an effect once at pitch 1, pan 0, gain 1 when soundOn.
  void playEffect(const std::string& file);

  // Drops the shared connection (disconnecting it) and leaves network null.
  void destroyNetwork();

  ActivityBridge& activity() { return *activity_; }
  // The first scene; until the intro screen is plugged in, an empty scene with its main layer.
  void setIntroSceneFactory(SceneFactory factory) { introFactory_ = std::move(factory); }

  // ---- Shared state, in this order -----------------------------------------------------------
  engine::AudioEngine* audioEngine = nullptr;  ///< set at start-up
  bool soundOn = true;                         ///< preference "sound"
  bool waitingReply = false;                   ///< a table button's request awaits its answer
  engine::RefPtr<NetworkLink> network;         ///< the one server connection; created by the intro
  UserPtr user = User::create();               ///< the local player; always exists
  MyItemList myItems;                          ///< owned items
  MyItemList shopItems;                        ///< the shop's catalogue (item_count is the price)
  std::string notice;                          ///< "notice" of the version reply
  int32_t currentChannelIdx = -1;
  int32_t currentMinLevel = 0;
  RoomPtr currentRoom;           ///< the room the player sits in; null in the lobby
  int32_t myPos = 0;             ///< the local player's slot in currentRoom
  bool lowTicketNotice = false;  ///< the attendance notice is still to be shown once
  int32_t lastAdTime = 0;        ///< epoch seconds of the last full-screen advert
  int32_t xOffset = 0;           ///< 26 on the 852-wide design, else 0
  bool isOneStore = false;       ///< the ONE store build

 private:
  std::unique_ptr<ActivityBridge> activity_;
  SceneFactory introFactory_;
};

// The default first scene: tag 0, holding an empty main layer (tag 1).
engine::Scene* createPlaceholderIntroScene();
