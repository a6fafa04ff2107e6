/*
 * Plays the intro scene in a headless host, from its delayed connect through the login steps to
 * the scene it hands over to. The fixture installs a connection factory that makes the fake, gives
 * it to the app and keeps it in net_ for inspection. Tests then post step texts on the intro's
 * event and check the messages sent and the tag of the running scene.
 */
#include "client/app/hello_world.h"

#include "client/app/preference_keys.h"
#include "client/app/sound_effects.h"
#include "client/net/custom_events.h"
#include "engine/audio_engine.h"
#include "tests/client/app/screen_fixture.h"

namespace {

class HelloWorldTest : public ScreenFixture {
 protected:
  void TearDown() override {
    // The factory is set through a static call and its lambda captures this fixture, so it must be
    // cleared before the fixture is destroyed.
    HelloWorld::setConnectionFactory(nullptr);
    ScreenFixture::TearDown();
  }
  // The intro as the first scene, with a stand-in connection made when it connects.
  void launchIntro(std::string oneStore = "0") {
    HelloWorld::setConnectionFactory([this](AppDelegate& app) {
      ++connections_;
      net_ = FakeNetwork::create();
      app.setNetwork(net_);
      return net_;
    });
    launch(
        Screen::Intro,
        [](AppDelegate& app) { app.setScreenFactory(Screen::Intro, HelloWorld::createScene); },
        {800, 480}, oneStore, false);
  }
  // ... and connected.
  void start(std::string oneStore = "0") {
    launchIntro(oneStore);
    // A quarter of a second is just past the intro's 0.2 s wait before connecting.
    host_.advanceSeconds(0.25);
  }
  int connections_ = 0;
};

TEST_F(HelloWorldTest, ConnectsOnceAfterAFifthOfASecond) {
  launchIntro();
  host_.advanceSeconds(0.1);
  EXPECT_EQ(connections_, 0);
  // Total time is now 0.1 + 0.15 = 0.25 s, past the 0.2 s mark that the first check stayed short
  // of.
  host_.advanceSeconds(0.15);
  ASSERT_EQ(connections_, 1);
  EXPECT_EQ(net_->calls, std::vector<std::string>{"connect"});
  EXPECT_TRUE(director()->getEventDispatcher()->hasEventListener(events::kIntroChangeView));
  EXPECT_EQ(engine::AudioEngine::getInstance()->preloadedEffects(),
            std::vector<std::string>(sounds::kPreloaded.begin(), sounds::kPreloaded.end()));

  // Entering the scene again while the connection exists makes no second one.
  director()->pushScene(engine::Scene::create());
  host_.step();
  director()->popScene();
  // Long enough for a connect timer restarted by re-entry to fire and be counted.
  host_.advanceSeconds(1);
  EXPECT_EQ(connections_, 1);
}

// The first step decides the landing: "0" leads to the main screen, "1" to the profile. Either one
// sends message 1003, "2" sends 7001 and "3" leaves the intro. A oneStore value of "1" changes the
// reported os to "S" and holds the last move back.
TEST_F(HelloWorldTest, LoginChainLandsWhereTheAccountBelongs) {
  struct Row {
    const char* name;
    const char* loginStep;
    std::string oneStore;
    std::string os;
    Screen landing;
    double delay;
  };
  const Row rows[] = {
      {"existing account", "0", "0", "A", Screen::Main, 0},
      {"new account", "1", "0", "A", Screen::Profile, 0},
      {"ONE store build waits 2 s", "0", "1", "S", Screen::Main, 2.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    start(row.oneStore);
    postText(events::kIntroChangeView, row.loginStep);
    EXPECT_EQ(sent(), (std::vector<std::string>{"1003 {\"os\":\"" + row.os +
                                                "\",\"push_id\":\"fake-push\"}"}));
    postText(events::kIntroChangeView, "2");
    EXPECT_EQ(sent().back(), "7001 {}");
    postText(events::kIntroChangeView, "7");  // not a step: nothing happens
    postText(events::kIntroChangeView, "3");
    host_.step();
    // With a delay of 2.0 the intro must still run at 1.9 s and be gone at 2.05 s.
    if (row.delay > 0) {
      host_.advanceSeconds(row.delay - 0.1);
      EXPECT_EQ(running()->getTag(), screen::kIntroSceneTag);
      host_.advanceSeconds(0.15);
    }
    EXPECT_EQ(running()->getTag(), markerTag(row.landing));
    EXPECT_FALSE(director()->getEventDispatcher()->hasEventListener(events::kIntroChangeView));
    // Just 1003 and 7001: neither the unknown step nor the final one sends anything.
    EXPECT_EQ(sent().size(), 2u);
    connections_ = 0;
  }
}

TEST_F(HelloWorldTest, AChainStepAfterTheIntroWentIsIgnored) {
  start();
  director()->replaceScene(app_->createScreen(Screen::Main));
  host_.step();
  postText(events::kIntroChangeView, "0");
  host_.step();
  EXPECT_TRUE(sent().empty());
  // Leaving the intro takes its listener away, which is why the late step sends nothing.
  EXPECT_FALSE(director()->getEventDispatcher()->hasEventListener(events::kIntroChangeView));
}

TEST_F(HelloWorldTest, PushIdIsAskedOnceAndCached) {
  // Stored before the intro starts, so the login message finds it and the activity is not asked.
  engine::Preferences::getInstance()->setStringForKey(prefs::kPushId, "cached-id");
  start();
  postText(events::kIntroChangeView, "0");
  EXPECT_EQ(sent(), std::vector<std::string>{"1003 {\"os\":\"A\",\"push_id\":\"cached-id\"}"});
  EXPECT_EQ(activity_->pushIdAsks, 0);
}

TEST_F(HelloWorldTest, FirstRunStoresTheActivitysPushId) {
  start();
  postText(events::kIntroChangeView, "0");
  EXPECT_EQ(activity_->pushIdAsks, 1);
  EXPECT_EQ(engine::Preferences::getInstance()->getStringForKey(prefs::kPushId), "fake-push");
}

TEST_F(HelloWorldTest, BackKeyAsksBeforeQuitting) {
  start();
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_ESCAPE);  // not the back key
  host_.step();
  EXPECT_TRUE(popupTexts().empty());

  expectExitConfirmation();
}

}  // namespace
