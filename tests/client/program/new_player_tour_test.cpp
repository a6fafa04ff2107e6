// A new player's whole walk against the real server on loopback, every step by touch: the
// intro, the nickname, the main board, a channel, a room with computer players and one whole
// game, back to the room list, then the shop (an item and a level), the friend list and the
// ranking. What the screens show is checked against the server's database.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "client/app/app_delegate.h"
#include "client/app/screen_tags.h"
#include "client/lobby/level_coin.h"
#include "client/model/my_item.h"
#include "client/model/user.h"
#include "client/shop/shop_scene.h"
#include "client/social/friend_scene.h"
#include "engine/director.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/table_view.h"
#include "tests/client/program/walk.h"
#include "tests/server/harness.h"

namespace {

using namespace client;

constexpr int kPlayItem = 15;   // a defence, on the shop's item tab
constexpr int kLevelItem = 11;  // sets level 10
constexpr int kPlayItemPrice = 7;
constexpr int kLevelItemPrice = 11;

engine::Node* mainLayer() {
  engine::Scene* s = engine::Director::getInstance()->getRunningScene();
  return s ? s->getChildByTag(screen::kMainLayerTag) : nullptr;
}

const engine::Label* labelReading(Autopilot& p, const std::string& prefix) {
  return static_cast<const engine::Label*>(p.find([&](const engine::Node* n) {
    auto* l = dynamic_cast<const engine::Label*>(n);
    return l && l->getString().rfind(prefix, 0) == 0;
  }));
}

// What the tour saw, and where it is.
struct Tour {
  enum class Phase { Play, ToMain, Shop, Friends, Ranking, Done } phase = Phase::Play;
  enum class Buying { Item, ItemBought, Level, LevelBought } buying = Buying::Item;
  std::int64_t userSeq = 0;
  std::int64_t coinBeforeShop = -1;  ///< the server's, as the shop opened
  std::string headerCoin;            ///< the shop's ticket label after both purchases
  bool friendsEmptyText = false;
  std::string rankText;
  std::set<std::string> rankShown;  ///< the ranking screen's texts
};

bool shopStep(Autopilot& p, Tour& t, server_test::TestServer& server) {
  auto* shop = dynamic_cast<ShopScene*>(mainLayer());
  if (!shop) return false;
  const Session& session = p.app().session();
  if (t.coinBeforeShop < 0) {
    t.coinBeforeShop =
        server.call([&](server::Server& s) { return s.storage().account(t.userSeq)->coin; });
  }
  // The item's cell first, then the buy button, and on to `next`.
  auto buy = [&](int itemSeq, Tour::Buying next) {
    if (!shop->selectedItem() || shop->selectedItem()->item_seq != itemSeq)
      return touchShopCell(p, *shop, itemSeq);
    t.buying = next;
    return p.touchPicture("shop_buy.png");
  };
  switch (t.buying) {
    case Tour::Buying::Item:
      return buy(kPlayItem, Tour::Buying::ItemBought);
    case Tour::Buying::ItemBought:
      // The reply's dialog was closed; the owned list has the item.
      for (const auto& owned : session.myItems)
        if (owned->item_seq == kPlayItem && owned->item_count > 0) t.buying = Tour::Buying::Level;
      if (t.buying != Tour::Buying::Level) return false;
      return p.touchPicture("shop_level_0.png");
    case Tour::Buying::Level:
      return buy(kLevelItem, Tour::Buying::LevelBought);
    case Tour::Buying::LevelBought:
      if (session.user->level_seq != 10) return false;
      if (const auto* coin = static_cast<const engine::Label*>(p.find([](const engine::Node* n) {
            return n->getTag() == LevelCoin::kCoinLabelTag && dynamic_cast<const engine::Label*>(n);
          })))
        t.headerCoin = coin->getString();
      t.phase = Tour::Phase::Friends;
      return p.touchPicture("button_home.png");
  }
  return false;
}

void addTourSteps(Autopilot& pilot, Tour& t, server_test::TestServer& server) {
  const Autopilot::Step lobbyMain = pilot.step(Screen::Main);
  const Autopilot::Step lobbyChannels = pilot.step(Screen::Channels);
  const Autopilot::Step lobbyRooms = pilot.step(Screen::Rooms);
  pilot.setStep(Screen::Rooms, [lobbyRooms, &t](Autopilot& p) {
    if (!p.gamesDone()) return lobbyRooms(p);
    // Back through the channels to the main board.
    if (t.phase == Tour::Phase::Play) t.phase = Tour::Phase::ToMain;
    return p.touchPicture("button_home.png");
  });
  pilot.setStep(Screen::Channels, [lobbyChannels, &t](Autopilot& p) {
    if (t.phase == Tour::Phase::Play) return lobbyChannels(p);
    return p.touchPicture("button_home.png");
  });
  pilot.setStep(Screen::Main, [lobbyMain, &t](Autopilot& p) {
    t.userSeq = p.app().session().user->user_seq;
    switch (t.phase) {
      case Tour::Phase::Play:
        return lobbyMain(p);
      case Tour::Phase::ToMain:
        t.phase = Tour::Phase::Shop;
        return p.touchPicture("mainboard_shop_0.png");
      case Tour::Phase::Friends:
        return p.touchPicture("btn_friends.png");
      case Tour::Phase::Ranking:
        return p.touchPicture("mainboard_more.png");
      default:
        return false;
    }
  });
  pilot.setStep(Screen::Shop, [&t, &server](Autopilot& p) { return shopStep(p, t, server); });
  pilot.setStep(Screen::Friends, [&t](Autopilot& p) {
    // The list's reply comes first; a new player has nobody on it.
    const engine::Label* empty = labelReading(p, FriendScene::kEmptyText);
    if (!empty) return false;
    t.friendsEmptyText = true;
    t.phase = Tour::Phase::Ranking;
    return p.touchPicture("button_home.png");
  });
  pilot.setStep(Screen::Ranking, [&t](Autopilot& p) {
    // Both replies: the player's rank and the list.
    const engine::Label* rank = labelReading(p, "Rank: ");
    if (!rank || !p.find([](const engine::Node* n) {
          return dynamic_cast<const engine::ScrollView*>(n) != nullptr;
        }))
      return false;
    std::set<std::string> shown;
    p.find([&](const engine::Node* n) {
      if (auto* l = dynamic_cast<const engine::Label*>(n)) shown.insert(l->getString());
      return false;
    });
    t.rankText = rank->getString();
    t.rankShown = std::move(shown);
    t.phase = Tour::Phase::Done;
    return p.touchPicture("button_home.png");
  });
}

TEST(NewPlayerTour, FromTheIntroThroughAGameToTheShopFriendsAndRanking) {
  server_test::TestServer server([](server::Settings& s) { s.dummy_delay = 0.1; });
  server.call([](server::Server& s) {
    // Players who were there before: the ranking screen takes a list of six rows or more.
    for (int i = 0; i < 8; ++i) {
      const auto seeded =
          s.storage().loginByDevice("earlier-" + std::to_string(i), "2026-01-01", 40 + 30 * i, 0);
      EXPECT_EQ(s.storage().setProfile(seeded.account.user_seq, "earlier" + std::to_string(i), 1),
                server::StoreError::None);
    }
    EXPECT_TRUE(s.storage().setCatalogueItem(kPlayItem, kPlayItemPrice, 1));
    EXPECT_TRUE(s.storage().setCatalogueItem(kLevelItem, kLevelItemPrice, 1));
    return 0;
  });
  Tour tour;
  client_test::WalkSetup setup;
  setup.options.mode = AutopilotMode::Computer;
  setup.options.games = 1;
  setup.limit = std::chrono::seconds(240);
  setup.steps = [&](Autopilot& pilot) { addTourSteps(pilot, tour, server); };
  client_test::Walk run = client_test::walk(
      server.port(), server.dir().file("player"),
      [&](const std::string& out) {
        const std::string back = "screen: main\n";
        return tour.phase == Tour::Phase::Done && out.size() >= back.size() &&
               out.compare(out.size() - back.size(), back.size(), back) == 0;
      },
      setup);
  ASSERT_TRUE(run.reached) << run.printed();
  EXPECT_EQ(run.exitCode, std::nullopt);

  // The screens in the order walked.
  std::vector<std::string> screens;
  for (const std::string& line : run.lines)
    if (line.rfind("screen: ", 0) == 0 && (screens.empty() || screens.back() != line))
      screens.push_back(line);
  const std::vector<std::string> walked = {
      "screen: intro", "screen: profile", "screen: main",     "screen: channels", "screen: rooms",
      "screen: table", "screen: rooms",   "screen: channels", "screen: main",     "screen: shop",
      "screen: main",  "screen: friends", "screen: main",     "screen: ranking",  "screen: main"};
  EXPECT_EQ(screens, walked) << run.printed();
  EXPECT_NE(run.at("result 1:"), run.lines.end()) << run.printed();
  EXPECT_NE(run.at("dialog: 구매에 성공했습니다."), run.lines.end()) << run.printed();

  // The database after both purchases, and what the shop's header showed.
  const auto account =
      server.call([&](server::Server& s) { return s.storage().account(tour.userSeq); });
  ASSERT_TRUE(account);
  EXPECT_EQ(account->nickname, run.nickname);
  EXPECT_EQ(account->level_seq, 10);
  EXPECT_EQ(account->coin, tour.coinBeforeShop - kPlayItemPrice - kLevelItemPrice);
  EXPECT_EQ(tour.headerCoin, std::to_string(account->coin));
  EXPECT_EQ(server.call(
                [&](server::Server& s) { return s.storage().ownedCount(tour.userSeq, kPlayItem); }),
            1);

  EXPECT_TRUE(tour.friendsEmptyText);
  const std::int64_t rank =
      server.call([&](server::Server& s) { return s.storage().rankOf(tour.userSeq); });
  EXPECT_EQ(tour.rankText, "Rank: " + std::to_string(rank));
  const auto top = server.call([](server::Server& s) { return s.storage().topByCoin(20); });
  ASSERT_FALSE(top.empty());
  for (size_t i = 0; i < top.size(); ++i) {
    const std::string line = std::to_string(i + 1) + ". " + top[i].nickname;
    EXPECT_EQ(tour.rankShown.count(line), 1u) << line;
  }
}

}  // namespace
