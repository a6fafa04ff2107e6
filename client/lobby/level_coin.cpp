#include "client/lobby/level_coin.h"

#include <string>

#include "client/app/app_delegate.h"
#include "client/app/game_util.h"
#include "client/app/preference_keys.h"
#include "client/app/screens.h"
#include "client/net/custom_events.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/menu.h"
#include "engine/preferences.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"

namespace client {

using namespace engine;

namespace {
constexpr const char* kFont = "fonts/NanumGothicBold.ttf";
}

LevelCoin* LevelCoin::create() { return createAutoreleased<LevelCoin>(); }

bool LevelCoin::init() {
  if (!Layer::init()) return false;
  AppDelegate* app = AppDelegate::getInstance();
  const double x = app ? app->session().xOffset : 0;

  Label* level = Label::createWithTTF("", kFont, 34);
  level->setAnchorPoint(Vec2(0.5f, 0.5f));
  level->setPosition(Vec2(107, 40));
  addChild(level, 1, kLevelLabelTag);

  Label* coin = Label::createWithTTF("", kFont, 20);
  coin->setTextColor(Color4B(251, 176, 64, 255));
  coin->setAnchorPoint(Vec2(0.5f, 0.5f));
  coin->setPosition(Vec2(static_cast<float>(2 * x + 600), 40));
  addChild(coin, 1, kCoinLabelTag);

  Sprite* lv = Sprite::create("levelcoin_lv.png");
  lv->setAnchorPoint(Vec2(0, 0.5f));
  lv->setPosition(Vec2(0, 40));
  addChild(lv, 0);

  for (int i = 0; i < kSegments; ++i) {
    Sprite* segment = Sprite::create("levelcoin_level_" + std::to_string(i) + ".png");
    segment->setAnchorPoint(Vec2(0, 0.5f));
    segment->setPosition(Vec2(static_cast<float>(222 + 17.4 * i + 2 * x), 40));
    addChild(segment, 0, kSegmentTag + i);
  }

  MenuItemImage* levelItem = MenuItemImage::create("levelcoin_level.png", "levelcoin_level.png",
                                                   [this](Ref* s) { levelCallback(s); });
  levelItem->setAnchorPoint(Vec2(0, 0.5f));
  levelItem->setPosition(Vec2(static_cast<float>(2 * x + 150), 40));
  MenuItemImage* coinItem = MenuItemImage::create(
      "levelcoin_coin_e_n.png", "levelcoin_coin_e_n.png", [this](Ref* s) { coinCallback(s); });
  coinItem->setAnchorPoint(Vec2(0, 0.5f));
  coinItem->setPosition(Vec2(static_cast<float>(2 * x + 450), 40));
  Menu* menu = Menu::create(levelItem, coinItem, nullptr);
  menu->setPosition(Vec2(0, 0));
  addChild(menu, 0);
  return true;
}

void LevelCoin::updateUI(const User& user) {
  if (!levelLabel_) levelLabel_ = getChildByTag<Label>(kLevelLabelTag);
  if (!coinLabel_) coinLabel_ = getChildByTag<Label>(kCoinLabelTag);
  if (levelLabel_) levelLabel_->setString(GameUtil::intToStr(user.level_seq));
  if (coinLabel_) coinLabel_->setString(GameUtil::longToStr(user.coin));
  // A level without a threshold shows the first segment only, rather than dividing by zero.
  const int b = user.max_exp > 0 ? user.exp * 10 / user.max_exp : 0;
  for (int i = 0; i < kSegments; ++i) {
    if (Node* segment = getChildByTag(kSegmentTag + i)) segment->setVisible(i <= b);
  }
}

void LevelCoin::levelCallback(Ref*) {
  AppDelegate* app = AppDelegate::getInstance();
  if (!app) return;
  Preferences* store = Preferences::getInstance();
  if (!store->getBoolForKey(prefs::kShop)) {
    store->setBoolForKey(prefs::kLevelShop, true);
    if (Scene* shop = app->createScreen(Screen::Shop)) Director::getInstance()->pushScene(shop);
    return;
  }
  if (NetworkLink* net = app->network()) {
    if (EventDispatcher* dispatcher = net->getEventDispatcher()) {
      dispatcher->dispatchCustomEvent(events::kMoveLevelTap, nullptr);
    }
  }
}

void LevelCoin::coinCallback(Ref*) {}

}  // namespace client
