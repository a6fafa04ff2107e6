#include "client/app/app_delegate.h"

#include "client/app/custom_events.h"
#include "client/app/preference_keys.h"
#include "client/app/screen_tags.h"
#include "client/platform/desktop_activity_bridge.h"
#include "engine/audio_engine.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/preferences.h"
#include "engine/scene.h"

AppDelegate::AppDelegate(std::unique_ptr<ActivityBridge> activity)
    : activity_(activity ? std::move(activity) : std::make_unique<DesktopActivityBridge>()) {}

AppDelegate::~AppDelegate() {
  if (network) network->disconnect();
  network = nullptr;
  currentRoom = nullptr;
  user = nullptr;
  myItems.clear();
  shopItems.clear();
}

AppDelegate* AppDelegate::getInstance() {
  return dynamic_cast<AppDelegate*>(engine::Application::getInstance());
}

engine::Scene* createPlaceholderIntroScene() {
  engine::Scene* scene = engine::Scene::create();
  if (!scene) return nullptr;
  if (engine::Layer* layer = engine::Layer::create())
    scene->addChild(layer, 0, screen::kMainLayerTag);
  return scene;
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
  xOffset = 0;
  if (frame.height > 0 && frame.width / frame.height >= screen::kWideAspect) {
    designWidth = screen::kWideDesignWidth;
    xOffset = screen::kWideXOffset;
  }
  director->setDesignResolutionSize(designWidth, screen::kDesignHeight,
                                    engine::ResolutionPolicy::SHOW_ALL);
  // The remote debugging console stays closed: no build setting asks for it.

  engine::Preferences* preferences = engine::Preferences::getInstance();
  preferences->setBoolForKey(prefs::kShop, false);
  soundOn = preferences->getBoolForKey(prefs::kSound, true);

  audioEngine = engine::AudioEngine::getInstance();

  isOneStore = activity_->isOneStore() == "1";
  engine::log("isOneStore: %d", isOneStore ? 1 : 0);

  engine::Scene* intro = introFactory_ ? introFactory_() : createPlaceholderIntroScene();
  if (!intro) {
    engine::log("AppDelegate: the intro scene could not be created");
    return false;
  }
  intro->setTag(screen::kIntroSceneTag);
  director->runWithScene(intro);
  return true;
}

void AppDelegate::applicationDidEnterBackground() {
  engine::Director::getInstance()->stopAnimation();
  engine::log("applicationDidEnterBackground");
  if (!network) return;
  if (currentRoom) network->sendData(2005, "{}");
  if (network->getConnectState() == NetworkLink::kStateNormal) {
    engine::log("applicationDidEnterBackground: closing the connection");
    network->setConnectState(NetworkLink::kStateBackground);
    network->disconnect();
  }
}

void AppDelegate::applicationWillEnterForeground() {
  engine::Director* director = engine::Director::getInstance();
  director->startAnimation();
  engine::log("applicationWillEnterForeground");
  if (currentRoom) {
    for (const char* name : events::kTableEvents) removeCustomEventListeners(name);
    // The main board lies beneath the table; never pop the last scene, which would end the app.
    if (director->getSceneStackSize() > 1) director->popScene();
    currentRoom = nullptr;
  }
  if (network && network->getConnectState() == NetworkLink::kStateBackground) {
    engine::log("applicationWillEnterForeground: reconnecting");
    network->setConnectState(NetworkLink::kStateReconnecting);
    network->connect();
  }
}

engine::EventListenerCustom* AppDelegate::addCustomEventListener(
    const std::string& eventName, const std::function<void(engine::EventCustom*)>& callback) {
  if (!network) return nullptr;
  engine::EventDispatcher* dispatcher = network->getEventDispatcher();
  return dispatcher ? dispatcher->addCustomEventListener(eventName, callback) : nullptr;
}

void AppDelegate::removeEventListener(engine::EventListener* listener) {
  if (!network || !listener) return;
  if (engine::EventDispatcher* dispatcher = network->getEventDispatcher()) {
    dispatcher->removeEventListener(listener);
  }
}

void AppDelegate::removeCustomEventListeners(const std::string& eventName) {
  if (!network) return;
  if (engine::EventDispatcher* dispatcher = network->getEventDispatcher()) {
    dispatcher->removeCustomEventListeners(eventName);
  }
}

void AppDelegate::playEffect(const std::string& file) {
  if (!soundOn) return;
  engine::AudioEngine* audio = audioEngine ? audioEngine : engine::AudioEngine::getInstance();
  audio->playEffect(file, false, 1.0f, 0.0f, 1.0f);
}

void AppDelegate::destroyNetwork() {
  engine::RefPtr<NetworkLink> link = std::move(network);
  network = nullptr;
  if (link) link->disconnect();
}
