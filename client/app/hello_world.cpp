/*
 * Shows the animated intro and takes the player through the start-up exchange with the server.
 * Entering the scene schedules connect, which obtains a link, listens for the step events and only
 * then opens it. Each event carries a number as text: the early steps register the push id, the
 * next asks for the item list, and the last moves on to the profile or main screen. The listener
 * is registered by name on the shared connection, so listening_ records whether it still has to be
 * removed when this layer goes.
 */
#include "client/app/hello_world.h"

#include <cstdlib>
#include <string>

#include "client/app/app_delegate.h"
#include "client/app/layout.h"
#include "client/app/popup_box.h"
#include "client/app/preference_keys.h"
#include "client/app/screen_tags.h"
#include "client/app/sound_effects.h"
#include "client/net/custom_events.h"
#include "client/net/game_network.h"
#include "engine/action_interval.h"
#include "engine/audio_engine.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/log.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
#include "protocol/messages.h"

namespace client {

using namespace engine;

namespace {

constexpr const char* kDefaultServer = "ws://127.0.0.1:3003";

// The static is made on first use, so a factory can be set at any time, even before other globals
// are ready. While it is empty, connect uses the default server.
HelloWorld::ConnectionFactory& connectionFactory() {
  static HelloWorld::ConnectionFactory factory;
  return factory;
}

Action* blinkForever() { return RepeatForever::create(Blink::create(1.0f, 1)); }

}  // namespace

void HelloWorld::setConnectionFactory(ConnectionFactory factory) {
  connectionFactory() = std::move(factory);
}

Scene* HelloWorld::createScene() { return sceneWithMainLayer<HelloWorld>(); }

HelloWorld* HelloWorld::create() { return createAutoreleased<HelloWorld>(); }

// Gone before the chain finished (the player quit, or the scene was replaced): the chain's
// listener must not call into it.
HelloWorld::~HelloWorld() {
  // After moveMain, listening_ is false and nothing is removed here, so listeners that someone
  // else has since added under the same name are left alone.
  if (AppDelegate* app = AppDelegate::getInstance(); app && listening_) {
    app->removeCustomEventListeners(events::kIntroChangeView);
  }
}

bool HelloWorld::init() {
  if (!Layer::init()) return false;
  Director* director = Director::getInstance();
  const Size visible = director->getVisibleSize();
  const Vec2 origin = director->getVisibleOrigin();
  const Vec2 centre(origin.x + visible.width / 2, origin.y + visible.height / 2);

  loadingLabel_ = Label::createWithTTF("Loading....", "fonts/Marker Felt.ttf", 30);
  loadingLabel_->setTextColor(Color4B::BLACK);
  loadingLabel_->setPosition(Vec2(origin.x + visible.width / 2, origin.y + 40));
  addChild(loadingLabel_, 1);
  loadingLabel_->runAction(blinkForever());

  const Vec2 middle(0.5f, 0.5f);
  addSprite(this, "intro_bg.jpg", middle, centre, 0);
  addSprite(this, "intro_star_2.png", middle, centre, 0)
      ->runAction(RepeatForever::create(RotateBy::create(15.0f, 360.0f)));
  addSprite(this, "intro_star_1.png", middle, centre, 0)
      ->runAction(RepeatForever::create(RotateBy::create(15.0f, -360.0f)));
  addSprite(this, "intro_front.png", middle, centre, 0);
  addSprite(this, "all_limit0.png", Vec2(0, 1), Vec2(10, 470), 1);
  addSprite(this, "all_limit1.png", Vec2(0, 1), Vec2(80, 470), 1);

  listenForBackKey(this, [this] { showExitConfirmation(); });

  app_ = AppDelegate::getInstance();
  needNickname_ = false;
  for (const char* effect : sounds::kPreloaded) AudioEngine::getInstance()->preloadEffect(effect);
  return true;
}

void HelloWorld::onEnter() {
  Layer::onEnter();
  // The connection outlives scenes, so an intro entered while one exists does not start another.
  if (app_ && !app_->network()) scheduleOnce(&HelloWorld::connect, kConnectDelay);
}

void HelloWorld::connect(float) {
  // Checked again because a connection may have been set during the delay.
  if (!app_ || app_->network()) return;
  NetworkLink* link = nullptr;
  if (connectionFactory()) {
    link = connectionFactory()(*app_);
  } else {
    link = app_->createNetwork(kDefaultServer);
  }
  if (!link) return;
  // createNetwork has already stored its link, but a custom factory may only return one. It must
  // be stored before the next call, which registers on the shared connection's dispatcher.
  if (app_->network() != link) app_->setNetwork(link);
  listening_ = app_->addCustomEventListener(events::kIntroChangeView, [this](EventCustom* event) {
    onChangeView(static_cast<const char*>(event->getUserData()));
  }) != nullptr;
  // Comes after the registration, so that no step can arrive before there is a listener for it.
  link->connect();
}

// Text that is not a number reads as 0 and is handled as the first step. Step 1 does the same and
// also notes that a nickname is needed, which later selects the profile screen. Steps above 3 are
// ignored.
void HelloWorld::onChangeView(const char* step) {
  if (!step) return;
  const int v = std::atoi(step);
  if (v <= 1) {
    changeView(0);
    if (v == 1) needNickname_ = true;
    sendPushId();
  } else if (v == 2) {
    if (app_ && app_->network()) app_->network()->send(protocol::msg::ItemListRequest{});
  } else if (v == 3) {
    if (app_ && app_->session().isOneStore) {
      scheduleOnce(&HelloWorld::moveMain, kOneStoreDelay);
    } else {
      moveMain(0);
    }
  }
}

// Only mode 0 does anything: it shows the loading label and starts its blinking.
void HelloWorld::changeView(int mode) {
  if (mode != 0) return;
  loadingLabel_->setVisible(true);
  loadingLabel_->runAction(blinkForever());
}

void HelloWorld::sendPushId() {
  if (!app_ || !app_->network()) return;
  Preferences* prefs = Preferences::getInstance();
  std::string os = "A";
  std::string pushId = prefs->getStringForKey(prefs::kPushId, "");
  if (app_->session().isOneStore) os = "S";
  // The id is asked of the activity once and then kept in the preferences. If the activity returns
  // an empty one, the next call asks again.
  if (pushId.empty()) {
    pushId = app_->activity().getPushID();
    prefs->setStringForKey(prefs::kPushId, pushId);
  }
  app_->network()->send(protocol::msg::RegPushIdRequest{os, pushId});
}

// Stops listening before the scene changes, so a late step cannot start a second move. If the next
// screen cannot be made, the intro stays on show.
void HelloWorld::moveMain(float) {
  if (!app_) return;
  app_->removeCustomEventListeners(events::kIntroChangeView);
  listening_ = false;
  Scene* next = app_->createScreen(needNickname_ ? Screen::Profile : Screen::Main);
  if (next) Director::getInstance()->replaceScene(next);
}

void HelloWorld::menuCloseCallback(Ref*) { showExitConfirmation(); }

void HelloWorld::showExitConfirmation() {
  PopupBox* box = PopupBox::create();
  box->showMessage("게임을 종료하시겠습니까?", [this](Ref* s) { gameExit(s); });
  addChild(box, screen::kMessageZ);
}

// Closes the connection before ending the director, while the application object that owns it is
// still there.
void HelloWorld::gameExit(Ref*) {
  if (app_) app_->destroyNetwork();
  Director::getInstance()->end();
}

}  // namespace client
