/*
 * Runs the app delegate on a headless engine with a fake activity and a fake network link, and
 * checks its start-up, its shared session, its event and sound helpers, and its moves to the
 * background and back. The host launches the delegate and steps frames by hand, so a test decides
 * when scene changes are due. The fake link records its calls as text in order, and the tests
 * compare whole lists, so an extra or misplaced call fails too. The director and the preferences
 * are singletons: tests that launch several times reset the director between rows.
 */
#include "client/app/app_delegate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/app/preference_keys.h"
#include "client/app/screen_tags.h"
#include "client/net/custom_events.h"
#include "engine/audio_engine.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/headless/headless_app.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "tests/client/app/fakes.h"

using namespace client;

namespace fs = std::filesystem;
using engine::Director;

namespace {

// Each test gets its own preferences file, so stored values never leak between tests.
class PrefsFile {
 public:
  // The process id keeps test processes that run side by side apart. Tests within one process
  // share the path, so the file is removed at both ends: here in case an earlier run left one
  // behind, and in the destructor for the next test.
  PrefsFile()
      : path_(fs::temp_directory_path() /
              ("cardhall-app-prefs-" + std::to_string(::getpid()) + ".json")) {
    fs::remove(path_);
    engine::Preferences::getInstance()->setFilePath(path_.string());
  }
  ~PrefsFile() { fs::remove(path_); }

 private:
  fs::path path_;
};

// Members are built in order and destroyed in reverse, so prefs_ redirects the preferences before
// the host exists and deletes the file after the host is gone. The delegate belongs to the test
// and is destroyed before both.
class AppDelegateTest : public ::testing::Test {
 protected:
  // Launches a fresh delegate and steps one frame, so the first scene can be inspected at once.
  // The frame size must be set before the launch, because the delegate derives the design
  // resolution from it. The check is EXPECT because gtest's ASSERT macros work only in functions
  // returning void.
  std::unique_ptr<AppDelegate> launch(engine::Size frame = {800, 480}, std::string oneStore = "0") {
    host_.setFrameSize(frame);
    auto app = std::make_unique<AppDelegate>(std::make_unique<FakeActivity>(oneStore));
    EXPECT_TRUE(host_.launch(*app));
    host_.step();
    return app;
  }

  PrefsFile prefs_;
  engine::headless::HeadlessApp host_;
};

// The delegate is constructed but not launched, so these values come from construction alone,
// before any preference or frame size is applied.
TEST_F(AppDelegateTest, SharedStateStartsAtItsInitialValues) {
  AppDelegate app(std::make_unique<FakeActivity>());
  EXPECT_EQ(AppDelegate::getInstance(), &app);
  EXPECT_TRUE(app.session().soundOn);
  EXPECT_FALSE(app.session().waitingReply);
  EXPECT_FALSE(app.network());
  // Must stop the test on null: the next lines dereference the user.
  ASSERT_NE(app.session().user, nullptr);
  EXPECT_EQ(app.session().user->user_seq, 0);
  EXPECT_EQ(app.session().user->nickname, "");
  EXPECT_TRUE(app.session().myItems.empty());
  EXPECT_TRUE(app.session().shopItems.empty());
  EXPECT_EQ(app.session().notice, "");
  EXPECT_EQ(app.session().currentChannelIdx, -1);
  EXPECT_EQ(app.session().currentMinLevel, 0);
  EXPECT_EQ(app.session().currentRoom, nullptr);
  EXPECT_EQ(app.session().myPos, 0);
  EXPECT_FALSE(app.session().lowTicketNotice);
  EXPECT_EQ(app.session().lastAdTime, 0);
  EXPECT_EQ(app.session().xOffset, 0);
  EXPECT_FALSE(app.session().isOneStore);
}

// The wide design starts at a width-to-height ratio of 1.775, inclusive: 1775 / 1000 gets 852
// while 1774 / 1000 stays at 800. The offset of 26 is half the extra width, (852 - 800) / 2. A
// frame of 0 x 0 has no ratio and must fall back to 800.
TEST_F(AppDelegateTest, WideScreensGetThe852DesignAndTheOffset) {
  struct Row {
    const char* name;
    engine::Size frame;
    float designWidth;
    int xOffset;
  } rows[] = {
      {"1280 x 720 (1.777)", {1280, 720}, 852, 26},
      {"800 x 480 (1.666)", {800, 480}, 800, 0},
      {"exactly 1.775", {1775, 1000}, 852, 26},
      {"just under 1.775", {1774, 1000}, 800, 0},
      {"2560 x 1080", {2560, 1080}, 852, 26},
      {"4:3 tablet", {1024, 768}, 800, 0},
      {"no frame yet", {0, 0}, 800, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Capturing has to begin before the launch, which is when the size is logged.
    engine::LogCapture log;
    auto app = launch(row.frame);
    EXPECT_EQ(Director::getInstance()->getDesignResolutionSize().width, row.designWidth);
    EXPECT_EQ(Director::getInstance()->getDesignResolutionSize().height, 480);
    EXPECT_EQ(Director::getInstance()->getResolutionPolicy(), engine::ResolutionPolicy::SHOW_ALL);
    EXPECT_EQ(app->session().xOffset, row.xOffset);
    EXPECT_TRUE(log.contains("screenSize: ")) << "the frame size is logged";
    // The rows share the director, so this row's scenes and resolution must not carry over into
    // the next launch.
    Director::getInstance()->reset();
  }
}

TEST_F(AppDelegateTest, LaunchSetsTheFrameRateAndRunsTheIntroScene) {
  auto app = launch();
  Director* director = Director::getInstance();
  EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
  EXPECT_FALSE(director->isDisplayStats());
  EXPECT_EQ(app->audioEngine(), engine::AudioEngine::getInstance());
  engine::Scene* scene = director->getRunningScene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->getTag(), screen::kIntroSceneTag);
  EXPECT_NE(scene->getChildByTag(screen::kMainLayerTag), nullptr);
  EXPECT_EQ(director->getSceneStackSize(), 1u);
  // Having a running scene does not prove that it was drawn, so the scene is looked up by pointer
  // among the nodes of the last frame.
  bool drawn = false;
  for (const auto& node : host_.lastFrameDrawn()) drawn |= node.node == scene;
  EXPECT_TRUE(drawn) << "the headless host drew the intro's frame";
}

TEST_F(AppDelegateTest, AnIntroFactoryReplacesThePlaceholder) {
  host_.setFrameSize({800, 480});
  AppDelegate app(std::make_unique<FakeActivity>());
  engine::Scene* made = nullptr;
  app.setIntroSceneFactory([&] {
    made = engine::Scene::create();
    // A tag other than the intro's, so the check below can pass only if the delegate overwrites
    // it.
    made->setTag(99);
    return made;
  });
  ASSERT_TRUE(host_.launch(app));
  host_.step();
  EXPECT_EQ(Director::getInstance()->getRunningScene(), made);
  EXPECT_EQ(made->getTag(), screen::kIntroSceneTag) << "the delegate tags the first scene";

  // A factory that returns null must make the launch report failure. The callback is called
  // directly, without the host, to read its result.
  AppDelegate failing(std::make_unique<FakeActivity>());
  failing.setIntroSceneFactory([] { return static_cast<engine::Scene*>(nullptr); });
  EXPECT_FALSE(failing.applicationDidFinishLaunching());
}

// The stored shop flag must be false after a launch whatever it was before, even when the app was
// killed with the shop open. The sound flag is only read, and counts as on when it is absent.
TEST_F(AppDelegateTest, ShopIsClosedAfterEveryLaunchAndSoundIsRead) {
  struct Row {
    const char* name;
    int storedShop;   // -1: absent
    int storedSound;  // -1: absent
    bool soundOn;
  } rows[] = {
      {"fresh install", -1, -1, true},
      {"killed inside the shop", 1, 1, true},
      {"sound switched off", 0, 0, false},
      {"shop open, sound off", 1, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::Preferences* p = engine::Preferences::getInstance();
    // The previous row's launch left a shop flag behind, so both keys are deleted before this
    // row's values are stored.
    p->deleteValueForKey(prefs::kShop);
    p->deleteValueForKey(prefs::kSound);
    if (row.storedShop >= 0) p->setBoolForKey(prefs::kShop, row.storedShop == 1);
    if (row.storedSound >= 0) p->setBoolForKey(prefs::kSound, row.storedSound == 1);
    p->reload();
    auto app = launch();
    EXPECT_TRUE(p->hasKey(prefs::kShop));
    // The default passed is true, so false can come only from a stored value and not from a
    // missing key.
    EXPECT_FALSE(p->getBoolForKey(prefs::kShop, true));
    EXPECT_EQ(app->session().soundOn, row.soundOn);
    p->reload();
    EXPECT_FALSE(p->getBoolForKey(prefs::kShop, true)) << "written to the file, not only memory";
    Director::getInstance()->reset();
  }
}

// "11" and "true" are there to catch a comparison by prefix or a loose conversion to bool; only an
// exact match with "1" counts.
TEST_F(AppDelegateTest, OnlyTheText1MeansTheOneStoreBuild) {
  struct Row {
    const char* answer;
    bool oneStore;
  } rows[] = {{"1", true}, {"0", false}, {"", false}, {"11", false}, {"true", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    engine::LogCapture log;
    auto app = launch({800, 480}, row.answer);
    EXPECT_EQ(app->session().isOneStore, row.oneStore);
    EXPECT_TRUE(log.contains(row.oneStore ? "isOneStore: 1" : "isOneStore: 0"));
    Director::getInstance()->reset();
  }
}

// Without a network link, adding a listener returns nullptr and both removals must do nothing.
// With one, the listeners add 1 and 10, so the total tells which of them ran: 11 after both, 21
// once the first is removed, and still 21 after the rest are removed by name.
TEST_F(AppDelegateTest, CustomEventHelpersNeedAConnection) {
  auto app = launch();
  int heard = 0;
  EXPECT_EQ(app->addCustomEventListener(events::kShowAd, [&](engine::EventCustom*) { ++heard; }),
            nullptr);
  app->removeCustomEventListeners(events::kShowAd);
  app->removeEventListener(nullptr);

  app->setNetwork(FakeNetwork::create());
  engine::EventListenerCustom* one =
      app->addCustomEventListener(events::kShowAd, [&](engine::EventCustom*) { ++heard; });
  ASSERT_NE(one, nullptr);
  app->addCustomEventListener(events::kShowAd, [&](engine::EventCustom*) { heard += 10; });
  Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(events::kShowAd);
  EXPECT_EQ(heard, 11);
  app->removeEventListener(one);
  Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(events::kShowAd);
  EXPECT_EQ(heard, 21);
  app->removeCustomEventListeners(events::kShowAd);
  Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(events::kShowAd);
  EXPECT_EQ(heard, 21);
}

TEST_F(AppDelegateTest, PlayEffectFollowsTheSoundSwitch) {
  auto app = launch();
  // Drops whatever the launch itself may have played, so that the list holds just this test's
  // effects.
  host_.clearPlayedEffects();
  app->playEffect("coin.wav");
  app->session().soundOn = false;
  app->playEffect("win.wav");
  const auto& played = host_.playedEffects();
  // Exactly one entry: the effect requested with sound off must not reach the engine at all, not
  // even silently. Stopping here also protects the index below.
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].file, "coin.wav");
  EXPECT_FALSE(played[0].loop);
  EXPECT_EQ(played[0].pitch, 1.0f);
  EXPECT_EQ(played[0].pan, 0.0f);
  EXPECT_EQ(played[0].gain, 1.0f);
}

TEST_F(AppDelegateTest, DestroyNetworkDisconnectsAndForgetsIt) {
  auto app = launch();
  FakeNetwork* net = FakeNetwork::create();
  // The counter is shared, so it can still be read after the link is destroyed, when net no longer
  // points to anything.
  std::shared_ptr<int> destroyed = net->destroyed;
  app->setNetwork(net);
  host_.step();  // the autorelease reference is gone; the delegate holds the only one
  app->destroyNetwork();
  EXPECT_FALSE(app->network());
  EXPECT_EQ(*destroyed, 1);
  app->destroyNetwork();  // nothing left to destroy
}

TEST_F(AppDelegateTest, DestructionDisconnectsAndReleasesWhatItOwns) {
  // This reference keeps the fake alive after the delegate has gone, so its recorded calls can be
  // read.
  engine::RefPtr<FakeNetwork> net = FakeNetwork::create();
  // Weak pointers do not prolong life: they expire only if the delegate's session held the last
  // reference to the room and the user.
  std::weak_ptr<Room> room;
  std::weak_ptr<User> user;
  {
    auto app = launch();
    app->setNetwork(net.get());
    app->session().currentRoom = Room::create();
    room = app->session().currentRoom;
    user = app->session().user;
    app->session().myItems.push_back(MyItem::create());
  }
  EXPECT_EQ(net->calls, (std::vector<std::string>{"disconnect"}));
  EXPECT_TRUE(room.expired());
  EXPECT_TRUE(user.expired());
}

// ---- Background and foreground -------------------------------------------------------------

class LifecycleTest : public AppDelegateTest {
 protected:
  // The link is created after the launch and shared with keep_, so net_ stays valid even in a test
  // that takes the link away from the delegate.
  void SetUp() override {
    app_ = launch();
    net_ = FakeNetwork::create();
    keep_ = net_;
    app_->setNetwork(net_);
  }

  // The card table over the main board, with its listeners registered.
  void sitAtTable() {
    // Leaves two scenes on the stack, the board below and the table above, with a step after each
    // change so that it has taken effect before the next. The link from SetUp() must already be in
    // place, since listeners cannot be added without one.
    Director* director = Director::getInstance();
    director->replaceScene(engine::Scene::create());  // the main board
    host_.step();
    board_ = director->getRunningScene();
    director->pushScene(engine::Scene::create());  // the table
    host_.step();
    for (const char* name : events::kTableEvents) {
      app_->addCustomEventListener(name, [this](engine::EventCustom*) { ++tableEventsHeard_; });
    }
    // Not one of the table's events: it serves as the control that must survive when the table's
    // listeners are removed.
    app_->addCustomEventListener(events::kJoinRoom, [this](engine::EventCustom*) { ++joinHeard_; });
    app_->session().currentRoom = Room::create();
  }

  std::unique_ptr<AppDelegate> app_;
  FakeNetwork* net_ = nullptr;
  engine::RefPtr<FakeNetwork> keep_;  // outlives the delegate's reference
  // Not owned; the director's scene stack keeps it alive, and the tests only compare the pointer.
  engine::Scene* board_ = nullptr;
  int tableEventsHeard_ = 0;
  int joinHeard_ = 0;
};

// Going to the background must send the leave while the link is still open, then disconnect, then
// finish. Coming back drops the room, removes the table's listeners, returns to the board and
// connects again.
TEST_F(LifecycleTest, AtTheTableBackgroundLeavesTheRoomAndForegroundReturnsToTheBoard) {
  sitAtTable();
  host_.enterBackground(*app_);
  EXPECT_FALSE(Director::getInstance()->isAnimating());
  // The leave and the close go out before the app is backgrounded: frames stop now.
  EXPECT_EQ(net_->calls, (std::vector<std::string>{"send 2005 {}", "disconnect", "finish"}));
  EXPECT_EQ(net_->state, NetworkLink::kStateBackground);

  host_.enterForeground(*app_);
  EXPECT_TRUE(Director::getInstance()->isAnimating());
  // The return to the board shows only after a frame has run.
  host_.step();
  EXPECT_EQ(Director::getInstance()->getRunningScene(), board_);
  EXPECT_EQ(app_->session().currentRoom, nullptr);
  EXPECT_EQ(net_->state, NetworkLink::kStateReconnecting);
  EXPECT_EQ(net_->calls.back(), "connect");

  // Dispatching by hand shows which listeners are left: one that was missed would raise its
  // counter.
  engine::EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
  for (const char* name : events::kTableEvents) dispatcher->dispatchCustomEvent(name);
  dispatcher->dispatchCustomEvent(events::kJoinRoom);
  EXPECT_EQ(tableEventsHeard_, 0) << "every table listener is gone";
  EXPECT_EQ(joinHeard_, 1) << "the main board's listener stays";
}

// With no room joined there is no leave to send and no scene to go back from, so the calls are
// just disconnect, finish and connect.
TEST_F(LifecycleTest, InTheLobbyOnlyTheConnectionCyclesAndTheScreenStays) {
  engine::Scene* before = Director::getInstance()->getRunningScene();
  host_.enterBackground(*app_);
  EXPECT_EQ(net_->calls, (std::vector<std::string>{"disconnect", "finish"}));
  host_.enterForeground(*app_);
  host_.step();
  EXPECT_EQ(net_->calls, (std::vector<std::string>{"disconnect", "finish", "connect"}));
  EXPECT_EQ(Director::getInstance()->getRunningScene(), before);
  EXPECT_EQ(Director::getInstance()->getSceneStackSize(), 1u);
}

// The state decides what happens: a link that is already reconnecting is neither disconnected nor
// connected again, and one closed for the background is only connected. The leave depends on the
// room and not on the state, so the first row still sends it.
TEST_F(LifecycleTest, OnlyANormalConnectionIsClosedAndOnlyAClosedOneReopened) {
  struct Row {
    const char* name;
    int32_t state;
    bool inRoom;
    std::vector<std::string> background;
    int32_t afterBackground;
    std::vector<std::string> foreground;  // calls added by coming back
    int32_t afterForeground;
  } rows[] = {
      {"reconnecting, in a room",
       NetworkLink::kStateReconnecting,
       true,
       {"send 2005 {}", "finish"},
       NetworkLink::kStateReconnecting,
       {},
       NetworkLink::kStateReconnecting},
      {"reconnecting, in the lobby",
       NetworkLink::kStateReconnecting,
       false,
       {"finish"},
       NetworkLink::kStateReconnecting,
       {},
       NetworkLink::kStateReconnecting},
      {"already closed",
       NetworkLink::kStateBackground,
       false,
       {"finish"},
       NetworkLink::kStateBackground,
       {"connect"},
       NetworkLink::kStateReconnecting},
  };
  // The rows share one delegate. A row outside a room can rely on currentRoom being null because
  // each return to the foreground clears it, as checked at the end of the loop.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    net_->calls.clear();
    net_->state = row.state;
    // The room is set while only the intro is on the stack, so a return that popped a scene on the
    // room alone would remove the root.
    if (row.inRoom) app_->session().currentRoom = Room::create();
    app_->applicationDidEnterBackground();
    EXPECT_EQ(net_->calls, row.background);
    EXPECT_EQ(net_->state, row.afterBackground);
    // Cleared so that the next comparison sees only what the return adds.
    net_->calls.clear();
    app_->applicationWillEnterForeground();
    EXPECT_EQ(net_->calls, row.foreground);
    EXPECT_EQ(net_->state, row.afterForeground);
    EXPECT_EQ(app_->session().currentRoom, nullptr);
    EXPECT_EQ(Director::getInstance()->getSceneStackSize(), 1u) << "the root scene is never popped";
  }
}

TEST_F(LifecycleTest, WithoutAConnectionOnlyTheAnimationStopsAndStarts) {
  // Replacing the link does not disconnect it: the empty call list at the end covers this line as
  // well as the two transitions. The room must still be dropped on return, although no leave could
  // be sent.
  app_->setNetwork(nullptr);
  app_->session().currentRoom = Room::create();
  app_->applicationDidEnterBackground();
  EXPECT_FALSE(Director::getInstance()->isAnimating());
  app_->applicationWillEnterForeground();
  EXPECT_TRUE(Director::getInstance()->isAnimating());
  EXPECT_EQ(app_->session().currentRoom, nullptr);
  EXPECT_TRUE(net_->calls.empty());
}

}  // namespace
