#pragma once
// The one application object: configures the display, reads the preferences, asks the
// activity which store build this is, runs the intro scene, and holds what outlives scenes:
// the session (client/model/session.h), the one server connection and the presenter of the
// connection's dialogs. It also carries the custom-event helpers every screen registers
// through, and the background / foreground sequences that close and reopen the connection.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "client/app/popup_presenter.h"
#include "client/app/screens.h"
#include "client/model/session.h"
#include "client/net/network_link.h"
#include "client/platform/activity_bridge.h"
#include "engine/application.h"
#include "engine/event.h"
#include "engine/net/socket_io.h"
#include "engine/ref.h"

namespace engine {
class AudioEngine;
class EventListener;
class EventListenerCustom;
class Scene;
namespace net {
class NetLoop;
}
}  // namespace engine

namespace client {

class GameNetwork;

class AppDelegate : public engine::Application {
 public:
  using SceneFactory = std::function<engine::Scene*()>;

  // How long going to the background may run the network to see the last messages and the
  // close out: the frame loop that normally runs it stops there.
  static constexpr std::chrono::milliseconds kBackgroundFlushLimit{1000};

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

  // Plays an effect once at pitch 1, pan 0, gain 1 when the session's sound is on.
  void playEffect(const std::string& file);

  // ---- The connection ----------------------------------------------------------------------
  NetworkLink* network() const { return network_.get(); }
  void setNetwork(NetworkLink* network) { network_ = network; }
  // Creates the GameNetwork over this session and presenter and makes it the shared one.
  GameNetwork* createNetwork(const std::string& url, engine::net::Connector connector = {},
                             engine::net::NetLoop* loop = nullptr);
  // Drops the shared connection (disconnecting it) and leaves it null.
  void destroyNetwork();

  Session& session() { return session_; }
  const Session& session() const { return session_; }
  PopupPresenter& presenter() { return presenter_; }
  engine::AudioEngine* audioEngine() const { return audioEngine_; }
  ActivityBridge& activity() { return *activity_; }
  // ---- Screens -----------------------------------------------------------------------------
  // Each screen's createScene, registered by the program (and by tests, with the screens they
  // drive). The first scene is Screen::Intro; a screen not registered is an empty scene with
  // its main layer, so a test of one screen can leave the others out.
  void setScreenFactory(Screen screen, SceneFactory factory);
  void setIntroSceneFactory(SceneFactory factory) { setScreenFactory(Screen::Intro, factory); }
  // A new scene of that screen, or null when its factory failed.
  engine::Scene* createScreen(Screen screen) const;

 private:
  std::unique_ptr<ActivityBridge> activity_;
  Session session_;
  PopupPresenter presenter_;
  engine::RefPtr<NetworkLink> network_;  ///< the one server connection; created by the intro
  engine::AudioEngine* audioEngine_ = nullptr;
  SceneFactory screens_[kScreenCount];
};

// The scene of a screen not registered: tag 0, holding an empty main layer (tag 1).
engine::Scene* createPlaceholderIntroScene();

}  // namespace client
