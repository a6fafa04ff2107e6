/*
 * Draws the player's card from the session in init(), then asks the server for the rank and the
 * list when the screen is entered. onEnter() hooks up both listeners first and sends the two
 * requests afterwards; the answers come back separately, myRankArrived() adding a line to the card
 * and rankingArrived() building the scroll view. onExit() removes the listeners by their handles.
 * Without a connection nothing is requested and no overlay is shown, so the card stands alone.
 */
#include "client/social/rank_scene.h"

#include <cstdio>

#include "client/app/app_delegate.h"
#include "client/app/game_util.h"
#include "client/app/loading.h"
#include "client/app/screen_tags.h"
#include "client/net/custom_events.h"
#include "client/net/game_network.h"
#include "client/social/social_frame.h"
#include "engine/director.h"
#include "engine/event_listener.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
#include "protocol/messages.h"

namespace client {

using namespace engine;
using social::kFont;

namespace {

Label* whiteLabel(const std::string& text, float size, const Vec2& anchor, const Vec2& at) {
  Label* label = Label::createWithTTF(text, kFont, size);
  label->setTextColor(Color4B::WHITE);
  label->setAnchorPoint(anchor);
  label->setPosition(at);
  return label;
}

std::string picture(int32_t charSeq) { return "c_" + std::to_string(charSeq) + ".png"; }

// A stand-in connection (tests, tools) counts as up; the real one says.
bool connectionUp(NetworkLink* net) {
  if (!net) return false;
  auto* game = dynamic_cast<GameNetwork*>(net);
  return !game || game->isConnected();
}

}  // namespace

Scene* RankScene::createScene() { return social::sceneWith<RankScene>(); }

RankScene* RankScene::create() { return createAutoreleased<RankScene>(); }

bool RankScene::init() {
  if (!Layer::init()) return false;
  social::addTitleFrame(this, "Ranking", [this] { close(); });

  AppDelegate* app = AppDelegate::getInstance();
  // Stands in when there is no application. It needs a name of its own because me is a reference
  // that is used until the end of init().
  const User fallback;
  const User& me = app ? *app->session().user : fallback;

  Sprite* character = Sprite::create(picture(me.char_seq));
  character->setPosition(Vec2(120, 315));
  addChild(character, 1);
  for (const Vec2& at : {Vec2(65, 366), Vec2(175, 366), Vec2(65, 266), Vec2(175, 266)}) {
    Sprite* dot = Sprite::create("mainboard_char_dot.png");
    dot->setPosition(at);
    addChild(dot, 1);
  }
  Sprite* plate = Sprite::create("mainboard_name_bg.png");
  plate->setPosition(Vec2(305, 340));
  addChild(plate, 1);
  Label* name = Label::createWithTTF(me.nickname, kFont, 15);
  name->setTextColor(Color4B::BLACK);
  name->setPosition(Vec2(305, 340));
  addChild(name, 1);
  addChild(whiteLabel("Lv. " + std::to_string(me.level_seq), 20, Vec2(0, 0.5f), Vec2(220, 286)), 1);
  addChild(
      whiteLabel("입장권: " + GameUtil::numberFormat(me.coin), 20, Vec2(0, 0.5f), Vec2(420, 286)),
      1);

  social::onBackKey(this, [this] { close(); });
  return true;
}

void RankScene::onEnter() {
  Layer::onEnter();
  AppDelegate* app = AppDelegate::getInstance();
  if (!app) return;
  rankingListener_ = app->addCustomEventListener(events::kRanking, [this](EventCustom* e) {
    rankingArrived(static_cast<const RankingList*>(e->getUserData()));
  });
  myRankListener_ = app->addCustomEventListener(events::kMyRank, [this](EventCustom* e) {
    myRankArrived(static_cast<const int32_t*>(e->getUserData()));
  });
  NetworkLink* net = app->network();
  if (!connectionUp(net)) return;
  net->send(protocol::msg::MyRankRequest{});
  // The z order is the shared constant, but the tag is this class's own 10000, by which
  // rankingArrived() finds the overlay again.
  addChild(Loading::create(), screen::kLoadingTag, kLoadingTag);
  net->send(protocol::msg::RankListRequest{kRequestCount});
}

void RankScene::onExit() {
  if (AppDelegate* app = AppDelegate::getInstance()) {
    app->removeEventListener(rankingListener_);
    app->removeEventListener(myRankListener_);
  }
  rankingListener_ = myRankListener_ = nullptr;
  Layer::onExit();
}

void RankScene::close() { Director::getInstance()->popScene(); }

void RankScene::myRankArrived(const int32_t* rank) {
  if (!rank) return;
  addChild(whiteLabel("Rank: " + GameUtil::numberFormat(*rank), 20, Vec2(0, 0.5f), Vec2(420, 340)),
           1);
}

void RankScene::rankingArrived(const RankingList* records) {
  // A null payload ends the wait and leaves rows from an earlier reply in place.
  if (!records) {
    removeChildByTag(kLoadingTag);
    return;
  }
  // A later reply replaces the rows: a short list may come first from the main board's ask.
  if (list_) list_->removeFromParent();
  const float n = static_cast<float>(records->size());
  ScrollView* view = ScrollView::create(Size(800, 236), Layer::create());
  view->setDirection(ScrollView::Direction::VERTICAL);
  view->setTouchEnabled(true);
  view->setDelegate(this);
  view->setAnchorPoint(Vec2(0, 0));
  view->setPosition(Vec2(100, 25));
  Node* rows = view->getContainer();
  for (std::size_t i = 0; i < records->size(); ++i) {
    const Ranking& r = *(*records)[i];
    // Rows run 40 apart from the top down, since y grows upwards. With 20 records the first sits
    // at 800 - 16 = 784 and the last at 24.
    const float y = 40 * n - 16 - 40 * static_cast<float>(i);
    rows->addChild(
        whiteLabel(std::to_string(i + 1) + ". " + r.nickname, 20, Vec2(0, 0.5f), Vec2(0, y)));
    Sprite* face = Sprite::create(picture(r.char_seq));
    face->setAnchorPoint(Vec2(0, 0.5f));
    face->setScale(0.3f);
    face->setPosition(Vec2(300, y));
    rows->addChild(face);
    // Anchored at its right edge, so the figures line up at 580 whatever their length.
    rows->addChild(whiteLabel(GameUtil::numberFormat(r.coin), 20, Vec2(1, 0.5f), Vec2(580, y)));
  }
  view->setContentSize(Size(700, 40 * n + 20));
  // Scrolls to the top: 20 rows give a height of 820 and an offset of -580, which brings the
  // content's upper edge to 240, just over the 236 of the window. A short list works the same way:
  // 3 rows give 140 and an offset of 100.
  view->setContentOffset(Vec2(0, 240 - (40 * n + 20)), false);
  addChild(view, kListZ);
  list_ = view;
  removeChildByTag(kLoadingTag);
}

}  // namespace client
