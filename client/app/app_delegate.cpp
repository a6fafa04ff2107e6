/*
 * Carries the application from launch through background and foreground to its end, around one
 * session and at most one shared connection. Launch fills the session before it builds the intro,
 * which reads it. Going to the background leaves marks in the session and the connection state,
 * and the return to the foreground acts on those marks. The event helpers go through the current
 * connection's dispatcher, so they do nothing until a connection has been set.
 */
#include "client/app/app_delegate.h"

#include "client/app/preference_keys.h"
#include "client/app/screen_tags.h"
#include "client/net/custom_events.h"
#include "client/net/game_network.h"
#include "client/platform/desktop_activity_bridge.h"
#include "engine/audio_engine.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "protocol/messages.h"

namespace client {

// Falls back to the desktop bridge on null, so activity_ is always set and the other methods use
// it unchecked.
AppDelegate::AppDelegate(std::unique_ptr<ActivityBridge> activity)
    : activity_(activity ? std::move(activity) : std::make_unique<DesktopActivityBridge>()) {}

// The connection was given references to the session, the activity and the presenter, so it is
// closed and released first, while all three still exist.
AppDelegate::~AppDelegate() {
  if (network_) network_->disconnect();
  network_ = nullptr;
  session_.currentRoom = nullptr;
  session_.user = nullptr;
  session_.myItems.clear();
  session_.shopItems.clear();
}

AppDelegate* AppDelegate::getInstance() {
  // Null when there is no application yet or when it is of another type, so callers must test the
  // result.
  return dynamic_cast<AppDelegate*>(engine::Application::getInstance());
}

engine::Scene* createPlaceholderIntroScene() {
  engine::Scene* scene = engine::Scene::create();
  if (!scene) return nullptr;
  if (engine::Layer* layer = engine::Layer::create())
    scene->addChild(layer, 0, screen::kMainLayerTag);
  return scene;
}

// The switch has no default, so a compiler can warn when a new screen lacks a name. The last
// return serves values outside the enum.
const char* screenName(Screen screen) {
  switch (screen) {
    case Screen::Intro:
      return "intro";
    case Screen::Profile:
      return "profile";
    case Screen::Main:
      return "main";
    case Screen::Channels:
      return "channels";
    case Screen::Rooms:
      return "rooms";
    case Screen::Table:
      return "table";
    case Screen::Shop:
      return "shop";
    case Screen::Friends:
      return "friends";
    case Screen::Ranking:
      return "ranking";
    case Screen::Help:
      return "help";
  }
  return "?";
}

void AppDelegate::setScreenFactory(Screen screen, SceneFactory factory) {
  screens_[static_cast<int>(screen)] = std::move(factory);
}

engine::Scene* AppDelegate::createScreen(Screen screen) const {
  // An empty factory means the screen was not registered and gives the placeholder. A registered
  // factory that returns null is passed on as null, so callers must check.
  const SceneFactory& make = screens_[static_cast<int>(screen)];
  return make ? make() : createPlaceholderIntroScene();
}

bool AppDelegate::applicationDidFinishLaunching() {
  engine::Director* director = engine::Director::getInstance();
  // The host owns the window (and its RGBA8888 / depth 24 / stencil 8 surface where it has
  // one); the delegate only configures the frame.
  director->setDisplayStats(false);
  director->setAnimationInterval(1.0 / 60);

  const engine::Size frame = director->getFrameSize();
  engine::log("screenSize: %f %f", frame.width, frame.height);

  // Single precision on purpose: the threshold is defined on the float ratio, so a screen of
  // exactly 1.775 is wide. A frame with no height is not.
  float designWidth = screen::kDesignWidth;
  session_.xOffset = 0;
  // A 1920 by 1080 frame has a ratio of about 1.778 and counts as wide; 1280 by 800 gives 1.6 and
  // keeps the normal width with no offset. The height test comes first to avoid dividing by zero.
  if (frame.height > 0 && frame.width / frame.height >= screen::kWideAspect) {
    designWidth = screen::kWideDesignWidth;
    session_.xOffset = screen::kWideXOffset;
  }
  director->setDesignResolutionSize(designWidth, screen::kDesignHeight,
                                    engine::ResolutionPolicy::SHOW_ALL);
  // The remote debugging console stays closed: no build setting asks for it.

  engine::Preferences* preferences = engine::Preferences::getInstance();
  // Cleared at every launch, so a value stored by an earlier run does not carry over.
  preferences->setBoolForKey(prefs::kShop, false);
  session_.soundOn = preferences->getBoolForKey(prefs::kSound, true);

  audioEngine_ = engine::AudioEngine::getInstance();

  // Only the exact text "1" counts as yes. This must be known before the intro runs, since it
  // affects the intro's registration message and its last delay.
  session_.isOneStore = activity_->isOneStore() == "1";
  engine::log("isOneStore: %d", session_.isOneStore ? 1 : 0);

  engine::Scene* intro = createScreen(Screen::Intro);
  if (!intro) {
    engine::log("AppDelegate: the intro scene could not be created");
    return false;
  }
  intro->setTag(screen::kIntroSceneTag);
  director->runWithScene(intro);
  return true;
}

// The order matters: the room is left while the connection is still open, then the connection is
// closed, then both are flushed. currentRoom stays set, because the return to the foreground uses
// it to tell that a table was showing.
void AppDelegate::applicationDidEnterBackground() {
  engine::Director::getInstance()->stopAnimation();
  engine::log("applicationDidEnterBackground");
  if (!network_) return;
  if (session_.currentRoom) {
    network_->send(protocol::msg::ExitRoomRequest{});
  }
  // Only a connection in the normal state is marked and closed here, and only that mark makes the
  // return to the foreground reconnect.
  if (network_->getConnectState() == NetworkLink::kStateNormal) {
    engine::log("applicationDidEnterBackground: closing the connection");
    network_->setConnectState(NetworkLink::kStateBackground);
    network_->disconnect();
  }
  // Frames stop with the animation, and the network with them: see the leave and the close
  // out now, or the server keeps the player seated until its ping timeout.
  network_->finishSending(kBackgroundFlushLimit);
}

void AppDelegate::applicationWillEnterForeground() {
  engine::Director* director = engine::Director::getInstance();
  director->startAnimation();
  engine::log("applicationWillEnterForeground");
  // The player left the room on the way to the background, so the table is taken down: its
  // listeners go before its scene. Clearing currentRoom keeps the next return from popping another
  // scene.
  if (session_.currentRoom) {
    for (const char* name : events::kTableEvents) removeCustomEventListeners(name);
    // The main board lies beneath the table; never pop the last scene, which would end the app.
    if (director->getSceneStackSize() > 1) director->popScene();
    session_.currentRoom = nullptr;
  }
  if (network_ && network_->getConnectState() == NetworkLink::kStateBackground) {
    engine::log("applicationWillEnterForeground: reconnecting");
    network_->setConnectState(NetworkLink::kStateReconnecting);
    network_->connect();
  }
}

// Null means nothing was registered, so a caller can use the result to record whether it is
// listening.
engine::EventListenerCustom* AppDelegate::addCustomEventListener(
    const std::string& eventName, const std::function<void(engine::EventCustom*)>& callback) {
  if (!network_) return nullptr;
  engine::EventDispatcher* dispatcher = network_->getEventDispatcher();
  return dispatcher ? dispatcher->addCustomEventListener(eventName, callback) : nullptr;
}

void AppDelegate::removeEventListener(engine::EventListener* listener) {
  if (!network_ || !listener) return;
  if (engine::EventDispatcher* dispatcher = network_->getEventDispatcher()) {
    dispatcher->removeEventListener(listener);
  }
}

void AppDelegate::removeCustomEventListeners(const std::string& eventName) {
  if (!network_) return;
  if (engine::EventDispatcher* dispatcher = network_->getEventDispatcher()) {
    dispatcher->removeCustomEventListeners(eventName);
  }
}

void AppDelegate::playEffect(const std::string& file) {
  if (!session_.soundOn) return;
  // The cached engine is set at launch; an effect played before that fetches the shared instance
  // instead.
  engine::AudioEngine* audio = audioEngine_ ? audioEngine_ : engine::AudioEngine::getInstance();
  audio->playEffect(file, false, 1.0f, 0.0f, 1.0f);
}

// The returned pointer is for use only: network_ holds the reference, and replacing or destroying
// the shared connection drops it.
GameNetwork* AppDelegate::createNetwork(const std::string& url, engine::net::Connector connector,
                                        engine::net::NetLoop* loop) {
  GameNetwork* net =
      GameNetwork::create(session_, *activity_, presenter_, url, std::move(connector), loop);
  network_ = net;
  return net;
}

void AppDelegate::destroyNetwork() {
  // Moving the reference out first makes network() null during the disconnect, while link keeps
  // the object alive until the call has returned.
  engine::RefPtr<NetworkLink> link = std::move(network_);
  network_ = nullptr;
  if (link) link->disconnect();
}

}  // namespace client
