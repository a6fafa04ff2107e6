/*
 * Draws the header strip with the player's level, coins and a segmented experience bar, and reacts
 * to taps on the level bar. init() creates the labels empty and the segments visible; the owner
 * must call updateUI() with a user to fill them in. The two are linked by child tags, through
 * which updateUI() finds the labels once and the segments on each call. Taps lead to the shop, by
 * a new scene or by an event.
 */
#include "client/lobby/level_coin.h"

#include "client/app/app_delegate.h"
#include "client/app/game_util.h"
#include "client/app/layout.h"
#include "client/app/preference_keys.h"
#include "client/net/custom_events.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/menu.h"
#include "engine/preferences.h"
#include "engine/scene.h"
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
  app_ = AppDelegate::getInstance();
  // Twice the layout offset: the bar and the coins keep their distance from the right edge, so at
  // offset 26 they move by 52, while the level picture and number stay at the left.
  const double x2 = app_ ? 2.0 * app_->session().xOffset : 0.0;

  Label* level = Label::createWithTTF("", kFont, 34);
  level->setAnchorPoint(Vec2(0.5f, 0.5f));
  level->setPosition(Vec2(107, 40));
  addChild(level, 1, kLevelLabelTag);

  Label* coin = Label::createWithTTF("", kFont, 20);
  coin->setTextColor(Color4B(251, 176, 64, 255));
  coin->setAnchorPoint(Vec2(0.5f, 0.5f));
  coin->setPosition(Vec2(static_cast<float>(x2 + 600), 40));
  addChild(coin, 1, kCoinLabelTag);

  addSprite(this, "levelcoin_lv.png", Vec2(0, 0.5f), Vec2(0, 40), 0);

  for (int i = 0; i < kSegments; ++i) {
    Sprite* segment =
        Sprite::create(GameUtil::replaceStr("levelcoin_level_%d.png", "%d", GameUtil::intToStr(i)));
    // Anchored at the left edge, so segment i starts 17.4 x i to the right of the first.
    segment->setAnchorPoint(Vec2(0, 0.5f));
    segment->setPosition(Vec2(static_cast<float>(222 + 17.4 * i + x2), 40));
    addChild(segment, 0, kSegmentTag + i);
  }

  auto* levelItem = MenuItemSprite::create(Sprite::create("levelcoin_level.png"),
                                           Sprite::create("levelcoin_level.png"),
                                           [this](Ref* s) { levelCallback(s); });
  levelItem->setAnchorPoint(Vec2(0, 0.5f));
  levelItem->setPosition(Vec2(static_cast<float>(x2 + 150), 40));
  auto* coinItem = MenuItemSprite::create(Sprite::create("levelcoin_coin_e_n.png"),
                                          Sprite::create("levelcoin_coin_e_n.png"),
                                          [this](Ref* s) { coinCallback(s); });
  coinItem->setAnchorPoint(Vec2(0, 0.5f));
  coinItem->setPosition(Vec2(static_cast<float>(x2 + 450), 40));
  Menu* menu = Menu::create(levelItem, coinItem, nullptr);
  menu->setPosition(Vec2(0, 0));
  addChild(menu, 0);
  return true;
}

// Gives at least one segment, also for a negative exp or a maximum of zero or less, which would
// otherwise be divided by. For 35 of 100, b is 3 and four segments show, provided 3 is below
// kSegments - 1; from there on the bar is full.
int LevelCoin::segmentsFor(int32_t exp, int32_t maxExp) {
  if (maxExp <= 0) return 1;
  // Widened before the multiplication, because exp x 10 can exceed 32 bits.
  const long long b = static_cast<long long>(exp) * 10 / maxExp;
  if (b < 0) return 1;
  return b >= kSegments - 1 ? kSegments : static_cast<int>(b) + 1;
}

void LevelCoin::updateUI(const User& user) {
  // Looked up on first use and then kept; the labels are children of this layer and are not
  // replaced here.
  if (!levelLabel_) levelLabel_ = dynamic_cast<Label*>(getChildByTag(kLevelLabelTag));
  if (!coinLabel_) coinLabel_ = dynamic_cast<Label*>(getChildByTag(kCoinLabelTag));
  if (levelLabel_) levelLabel_->setString(GameUtil::intToStr(user.level_seq));
  if (coinLabel_) coinLabel_->setString(GameUtil::longToStr(user.coin));
  const int shown = segmentsFor(user.exp, user.max_exp);
  for (int i = 0; i < kSegments; ++i) {
    if (Node* segment = getChildByTag(kSegmentTag + i)) segment->setVisible(i < shown);
  }
}

// The kShop preference decides. While it is false, a shop scene is pushed, with the level tab
// requested beforehand. When it is true, no second shop is stacked; an event on the connection's
// dispatcher asks for the level tab instead.
void LevelCoin::levelCallback(Ref*) {
  Preferences* prefs = Preferences::getInstance();
  if (!prefs->getBoolForKey(prefs::kShop, false)) {
    prefs->setBoolForKey(prefs::kLevelShop, true);
    if (app_) {
      if (Scene* shop = app_->createScreen(Screen::Shop)) Director::getInstance()->pushScene(shop);
    }
    return;
  }
  if (app_ && app_->network()) {
    app_->network()->getEventDispatcher()->dispatchCustomEvent(events::kMoveLevelTap);
  }
}

// A tap on the coin picture has no effect.
void LevelCoin::coinCallback(Ref*) {}

}  // namespace client
