// The client in a real window on a private X server, against a real server in process: the
// autopilot walks from the intro to a game at the table, and the screens it does not walk
// through are pushed from the composition root. Each screen is kept as a PNG under the build
// folder (screenshots/client/) and must show something, and the table its cards where the
// hand layout puts them.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/app/app_delegate.h"
#include "client/app/hello_world.h"
#include "client/app/popup_box.h"
#include "client/app/screen_tags.h"
#include "client/lobby/room_scene.h"
#include "client/net/game_network.h"
#include "client/platform/desktop_activity_bridge.h"
#include "client/program/autopilot.h"
#include "client/program/composition.h"
#include "client/shop/shop_scene.h"
#include "client/table/game_play_scene.h"
#include "client/table/table_chat.h"
#include "engine/audio_engine.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/menu_item.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "engine/sdl/sdl_app.h"
#include "game/table_state.h"
#include "tests/client/layout/layout_check.h"
#include "tests/engine/sdl/xvfb.h"
#include "tests/server/harness.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace client;
namespace fs = std::filesystem;

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
};

class Shot {
 public:
  explicit Shot(engine::SdlApp& window) { ok_ = window.readPixels(rgba_, w_, h_); }
  bool ok() const { return ok_; }
  // Design coordinates of an 800 x 480 window (y up), one pixel per unit.
  Rgb at(int x, int y) const {
    const int row = h_ - 1 - y;
    if (x < 0 || row < 0 || x >= w_ || row >= h_) return {-1, -1, -1};
    const std::uint8_t* p = &rgba_[(static_cast<std::size_t>(row) * w_ + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // The mean colour of the (2r+1)-square around a point: a sub-pixel shift of a sharp shape
  // changes one pixel a lot and the mean a little.
  Rgb around(int x, int y, int r) const {
    long sum[3] = {0, 0, 0}, n = 0;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const Rgb c = at(x + dx, y + dy);
        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, ++n;
      }
    return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
  }
  bool samePixels(const Shot& o) const { return rgba_ == o.rgba_; }
  // Distinct colours on a coarse grid: a blank or single-colour frame has one or two.
  std::size_t colours() const {
    std::set<Rgb> seen;
    for (int y = 0; y < h_; y += 8)
      for (int x = 0; x < w_; x += 8) seen.insert(at(x, y));
    return seen.size();
  }

 private:
  std::vector<std::uint8_t> rgba_;
  int w_ = 0, h_ = 0;
  bool ok_ = false;
};

// The mean colour of the (2r+1)-square at the middle of a picture file.
Rgb pictureCentre(const std::string& file, int r) {
  const std::string path = engine::FileUtils::getInstance()->fullPathForFilename(file);
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) return {-1, -1, -1};
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(loaded);
  long sum[3] = {0, 0, 0}, n = 0;
  for (int y = s->h / 2 - r; y <= s->h / 2 + r; ++y)
    for (int x = s->w / 2 - r; x <= s->w / 2 + r; ++x) {
      const auto* p = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
      sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], ++n;
    }
  SDL_FreeSurface(s);
  return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
}

bool near(Rgb a, Rgb b, int tolerance = 12) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The first node under `root` (itself included) with that tag.
engine::Node* findTagged(engine::Node* root, int tag) {
  if (!root) return nullptr;
  if (root->getTag() == tag) return root;
  for (engine::Node* child : root->getChildren())
    if (engine::Node* found = findTagged(child, tag)) return found;
  return nullptr;
}

// The dialog a player answers first: the topmost open popup box or the room list's create
// dialog; what lies behind it is not his to read.
const engine::Node* openDialog(engine::Scene* scene) {
  const engine::Node* top = nullptr;
  engine::Node* layer = scene->getChildByTag(screen::kMainLayerTag);
  for (engine::Node* parent : {static_cast<engine::Node*>(scene), layer})
    for (engine::Node* child : parent ? parent->getChildren() : std::vector<engine::Node*>{})
      if (child->isVisible() &&
          (dynamic_cast<PopupBox*>(child) || child->getTag() == screen::kLoadingTag))
        top = child;
  if (auto* rooms = dynamic_cast<RoomScene*>(layer);
      !top && rooms && rooms->makeRoomLayer()->isVisible())
    top = rooms->makeRoomLayer();
  return top;
}

// What each screen places on purpose, where the layout check would see a fault.
std::vector<std::string> placedOnPurpose() {
  return {
      // The main board's portrait has a nail at each corner, and its name plate carries the
      // player's nickname.
      "/ Sprite(mainboard_char_dot.png)",
      "covered: MenuItem(mainboard_name_bg.png) / Label\"",
      // The header's ticket count is written on its pill.
      "covered: MenuItem(levelcoin_coin_e_n.png) / Label\"",
      // The shop's description is written over the faded preview of its item.
      "#702 / Sprite(item_",
      // A locked shop entry's level text stands on the top edge of its padlock.
      "#3 / Sprite(channel_close.png)#2 ",
      // A dialog's touch blocker lies under all of it, window-wide.
      "MenuItem#32765 / ",
      " / MenuItem#32765 ",
  };
}

GamePlayScene* tableOnScreen() {
  engine::Scene* s = engine::Director::getInstance()->getRunningScene();
  return s ? dynamic_cast<GamePlayScene*>(s->getChildByTag(screen::kMainLayerTag)) : nullptr;
}

TEST(Screenshots, EveryScreenShowsItsContent) {
  test_support::Xvfb xvfb;
  if (!xvfb.running()) GTEST_SKIP() << "no X server for the window: " << xvfb.why();
  auto server = std::make_unique<server_test::TestServer>();
  const fs::path profile =
      fs::temp_directory_path() / ("cardhall-shots-" + std::to_string(getpid()));
  fs::create_directories(profile);
  const fs::path out = "screenshots/client";
  fs::create_directories(out);
  engine::Preferences::getInstance()->setFilePath((profile / "preferences.json").string());

  engine::SdlOptions options;
  options.width = 800;
  options.height = 480;
  options.renderDriver = "software";
  options.audio = false;
  engine::SdlApp window(options);
  ASSERT_TRUE(window.ok()) << window.error();
  DesktopSettings desktop;
  desktop.configDir = profile;
  AppDelegate app(std::make_unique<DesktopActivityBridge>(desktop));
  registerScreens(app);
  const std::string url = "ws://127.0.0.1:" + std::to_string(server->port());
  HelloWorld::setConnectionFactory(
      [url](AppDelegate& a) -> NetworkLink* { return a.createNetwork(url); });
  std::ostringstream said;
  Autopilot::Options walk;
  walk.mode = AutopilotMode::Idle;
  walk.room = RoomSpec{4, false, false};
  walk.games = 1;
  std::map<std::string, std::size_t> shots;   // name -> distinct colours
  std::map<std::string, std::string> layout;  // name -> the layout check's findings
  std::map<std::string, Shot> pictures;
  {
    Autopilot pilot(app, walk, said);
    addLobbySteps(pilot);
    addTableSteps(pilot);
    pilot.start();
    ASSERT_TRUE(app.applicationDidFinishLaunching());

    auto save = [&](const std::string& name) {
      window.step(1.0f / 60);  // what changed last is drawn
      ASSERT_TRUE(window.savePng((out / (name + ".png")).string()));
      // The table's states have their own layout test, with the table's fixtures.
      if (name.rfind("table", 0) != 0) {
        engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
        layout_check::Options check;
        check.modal = openDialog(scene);
        check.allowed = placedOnPurpose();
        layout[name] = layout_check::report(layout_check::check(*scene, check));
      }
      Shot shot(window);
      ASSERT_TRUE(shot.ok());
      shots[name] = shot.colours();
      pictures.insert_or_assign(name, shot);
    };
    // Frames on the real clock: the server answers on its own thread in real time, and the
    // autopilot's patience is counted in game time, so the two must run at one pace.
    auto last = std::chrono::steady_clock::now();
    auto until = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
      const auto end = std::chrono::steady_clock::now() + limit;
      while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now > end || pilot.exitCode()) return false;
        const float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        window.step(std::min(dt, 0.25f));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return true;
    };

    std::set<Screen> seen;
    bool dealt = false;
    const bool walked = until(
        [&] {
          engine::Scene* s = engine::Director::getInstance()->getRunningScene();
          const std::optional<Screen> screen = screenOf(s);
          if (screen && seen.insert(*screen).second) {
            save(screenName(*screen));
            // Saving steps the window, and the autopilot may have left the scene meanwhile.
            s = engine::Director::getInstance()->getRunningScene();
          }
          // The walk opens the create dialog on the room list before it sends the room.
          if (auto* rooms =
                  s ? dynamic_cast<RoomScene*>(s->getChildByTag(screen::kMainLayerTag)) : nullptr;
              rooms && rooms->makeRoomLayer()->isVisible() && !shots.count("rooms-create"))
            save("rooms-create");
          GamePlayScene* t = tableOnScreen();
          // The deal under way: cards on their way from the stack.
          if (t && t->table().playing() && t->table().animating() && !shots.count("table-dealing"))
            save("table-dealing");
          if (t && t->table().playing() && !t->table().animating() &&
              t->table().state().handCount[0] > 0) {
            dealt = true;
            save("table-game");
            // The local player's last playable card lies on top, face up, at the layout's
            // place: its picture's centre is on screen there.
            const game::TableState::Split mine = t->table().state().split(0);
            if (mine.playableN > 0) {
              const int card = mine.playable[mine.playableN - 1];
              const engine::Vec2 at = t->card(card)->getPosition();
              char file[16];
              std::snprintf(file, sizeof file, "%02d.png", card);
              Shot shot(window);
              const Rgb want = pictureCentre(file, 7), got = shot.around(int(at.x), int(at.y), 7);
              EXPECT_TRUE(near(got, want))
                  << "card " << card << " at (" << at.x << ", " << at.y << "): " << got.r << ","
                  << got.g << "," << got.b << " not " << want.r << "," << want.g << "," << want.b;
            }
          }
          return dealt;
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(walked) << said.str();

    if (GamePlayScene* t = tableOnScreen()) {
      t->showInviteLayer();
      save("table-invitation");
      t->hideInviteLayer();
      t->showItemSelectBoard();
      save("table-item-board");
      t->hideItemSelectBoard();
      t->chat()->open();
      save("table-chat");
      t->chat()->close();
      // The suit chooser as a seven played asks for it: four pictures in a row at the middle
      // height, each drawn where its button lies.
      game::TableObserver& observer = t->table().observer();
      observer.showSuitChooser();
      save("table-suit-chooser");
      const Shot chooser = pictures.at("table-suit-chooser");
      for (int suit = 0; suit < 4; ++suit) {
        SCOPED_TRACE("suit " + std::to_string(suit));
        engine::Node* button = findTagged(t, 204 + suit);
        ASSERT_NE(button, nullptr);
        const engine::Size size = button->getContentSize();
        const engine::Vec2 at =
            button->getNodeToWorldTransform().apply(engine::Vec2(size.width / 2, size.height / 2));
        EXPECT_NEAR(at.y, 240, 1);
        const Rgb want = pictureCentre("game_color_" + std::to_string(suit) + ".png", 5);
        const Rgb got = chooser.around(int(at.x), int(at.y), 5);
        EXPECT_TRUE(near(got, want))
            << "at (" << at.x << ", " << at.y << "): " << got.r << "," << got.g << "," << got.b
            << " not " << want.r << "," << want.g << "," << want.b;
      }
      observer.hideSuitChooser();
    }
    pilot.stop();
    if (GamePlayScene* t = tableOnScreen()) {
      // The result board of a game won by the local player.
      game::TableObserver& observer = t->table().observer();
      observer.gameOver(0, 10);
      save("table-result");
      EXPECT_TRUE(t->scoreBoardShown());
    }
    // The screens the walk passes by, pushed over the table from the composition root.
    for (Screen s : {Screen::Shop, Screen::Friends, Screen::Ranking, Screen::Help}) {
      engine::Director::getInstance()->pushScene(app.createScreen(s));
      until([] { return false; }, std::chrono::seconds(1));
      save(screenName(s));
      if (s == Screen::Shop) {
        // Every other tab, each showing its own list.
        engine::Node* shop = engine::Director::getInstance()->getRunningScene()->getChildByTag(
            screen::kMainLayerTag);
        for (auto [tag, name] : {std::pair{ShopScene::kLuckTabTag, "shop-luck"},
                                 std::pair{ShopScene::kSkinTabTag, "shop-skin"},
                                 std::pair{ShopScene::kLevelTabTag, "shop-level"}}) {
          auto* tab = dynamic_cast<engine::MenuItem*>(findTagged(shop, tag));
          ASSERT_NE(tab, nullptr) << name;
          tab->activate();
          until([] { return false; }, std::chrono::seconds(1));
          save(name);
        }
      }
      engine::Director::getInstance()->popScene();
    }

    // Screens the walk sees only in passing, as a player meets them later: the main board
    // without the day's dialog, the room list with a room on it, the profile as a change.
    for (auto [s, name] :
         {std::pair{Screen::Main, "main-board"}, std::pair{Screen::Rooms, "rooms-listed"},
          std::pair{Screen::Profile, "profile-change"}}) {
      engine::Director::getInstance()->pushScene(app.createScreen(s));
      until([] { return false; }, std::chrono::seconds(1));
      save(name);
      engine::Director::getInstance()->popScene();
    }

    // A window made tiny, huge and normal again keeps the table running and drawn.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3000, 1800}, std::pair{800, 480}}) {
      SDL_SetWindowSize(window.window(), w, h);
      until([] { return false; }, std::chrono::seconds(1));
    }
    EXPECT_FALSE(engine::Director::getInstance()->hasEnded());
    ASSERT_NE(tableOnScreen(), nullptr);
    save("table-after-resizes");

    // The server goes away mid-game: the client shows its network-error dialog and runs on.
    server.reset();
    EXPECT_TRUE(until(
        [] {
          engine::Scene* s = engine::Director::getInstance()->getRunningScene();
          return s && s->getChildByTag(screen::kDialogTag);
        },
        std::chrono::seconds(30)));
    save("network-error");
  }
  for (const std::string name : {"intro",
                                 "profile",
                                 "main",
                                 "channels",
                                 "rooms",
                                 "rooms-create",
                                 "table",
                                 "table-item-board",
                                 "table-dealing",
                                 "table-game",
                                 "table-invitation",
                                 "table-chat",
                                 "table-suit-chooser",
                                 "table-result",
                                 "shop",
                                 "shop-luck",
                                 "shop-skin",
                                 "shop-level",
                                 "friends",
                                 "ranking",
                                 "help",
                                 "main-board",
                                 "rooms-listed",
                                 "profile-change",
                                 "table-after-resizes",
                                 "network-error"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(shots.count(name)) << said.str();
    EXPECT_GE(shots[name], 8u) << "the screen is (nearly) blank";
    if (layout.count(name)) EXPECT_EQ(layout[name], "") << name << ":\n" << layout[name];
  }
  // Both dialogs (the attendance reward on the main board, the network error at the table)
  // are the one popup box over the centre; the table without it shows something else there.
  const Rgb reward = pictures.at("main").at(600, 180);
  const Rgb error = pictures.at("network-error").at(600, 180);
  const Rgb table = pictures.at("table-game").at(600, 180);
  EXPECT_TRUE(near(reward, error, 3)) << reward.r << "," << reward.g << "," << reward.b << " vs "
                                      << error.r << "," << error.g << "," << error.b;
  EXPECT_FALSE(near(error, table, 3));
  // The create dialog covers the middle of the room list; each shop tab shows its own page.
  EXPECT_FALSE(near(pictures.at("rooms").around(400, 240, 5),
                    pictures.at("rooms-create").around(400, 240, 5), 3));
  const char* const tabs[] = {"shop", "shop-luck", "shop-skin", "shop-level"};
  for (const char* a : tabs)
    for (const char* b : tabs)
      if (std::string(a) < b)
        EXPECT_FALSE(pictures.at(a).samePixels(pictures.at(b))) << a << " and " << b;
  app.destroyNetwork();
  HelloWorld::setConnectionFactory(nullptr);
  engine::Director::getInstance()->reset();
  fs::remove_all(profile);
}

}  // namespace
