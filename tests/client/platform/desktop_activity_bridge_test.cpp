/*
 * Checks the desktop bridge under a headless host. A test fills in settings_, builds a bridge from
 * it, then looks at the returned text, the captured log, the platform calls recorded by host_, or
 * the threads on which advert events arrived. Time passes when a test calls advanceSeconds or
 * step, so delayed and cross-thread reports can be checked both before and after they are due.
 */
#include "client/platform/desktop_activity_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/headless/headless_app.h"
#include "engine/log.h"

using namespace client;

namespace fs = std::filesystem;

namespace {

class DesktopBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.configDir =
        fs::temp_directory_path() / ("cardhall-desktop-" + std::to_string(::getpid()));
    // The process id keeps parallel test processes apart, but tests within one process share this
    // path, so it is emptied before and after each. remove_all accepts a path that does not exist.
    fs::remove_all(settings_.configDir);
  }
  void TearDown() override { fs::remove_all(settings_.configDir); }

  // Counts "show_ad" posts and remembers the thread each ran on.
  void listenForAds() {
    engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        kShowAdEvent,
        [this](engine::EventCustom*) { adThreads_.push_back(std::this_thread::get_id()); });
  }

  engine::headless::HeadlessApp host_;
  DesktopSettings settings_;
  std::vector<std::thread::id> adThreads_;
};

TEST_F(DesktopBridgeTest, StoreBuildAndVersionComeFromSettings) {
  settings_.appVersion = "2.3.4";
  DesktopActivityBridge other(settings_);
  EXPECT_EQ(other.isOneStore(), "0");
  EXPECT_EQ(other.getAppVersion(), "2.3.4");
  settings_.oneStore = true;
  DesktopActivityBridge one(settings_);
  EXPECT_EQ(one.isOneStore(), "1");
}

TEST_F(DesktopBridgeTest, DeviceIdIsStableAcrossRunsAndNeverLogged) {
  // Capturing starts before the first bridge exists, so lines written while the id is being made
  // are searched too.
  engine::LogCapture log;
  std::string first = DesktopActivityBridge(settings_).getUUID();
  // Stops here on an empty id, because find("") matches at 0 in every line and the loops below
  // would fail misleadingly.
  ASSERT_FALSE(first.empty());
  // The first bridge was a temporary and is already gone, so the id has to survive outside the
  // object.
  EXPECT_EQ(DesktopActivityBridge(settings_).getUUID(), first);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find(first), std::string::npos);
  for (const std::string& call : host_.platformCalls())
    EXPECT_EQ(call.find(first), std::string::npos);
}

TEST_F(DesktopBridgeTest, PushIdsAreFreshTokens) {
  DesktopActivityBridge bridge(settings_);
  std::string a = bridge.getPushID(), b = bridge.getPushID();
  EXPECT_FALSE(a.empty());
  EXPECT_NE(a, b);
  // The search starts at index 8: a dash at index 7 passes, one at index 8 or later fails.
  EXPECT_EQ(a.find('-', 8), std::string::npos) << a;
}

TEST_F(DesktopBridgeTest, SideEffectsAreLoggedAndRecorded) {
  engine::LogCapture log;
  DesktopActivityBridge bridge(settings_);
  bridge.moveUpgrade();
  bridge.kakaoLink();
  bridge.showAd();
  bridge.hideAd();
  EXPECT_EQ(host_.platformCalls(),
            (std::vector<std::string>{"moveUpgrade requested", "kakaoLink requested", "showAd",
                                      "hideAd"}));
  EXPECT_TRUE(log.contains("moveUpgrade requested"));
  EXPECT_TRUE(log.contains("kakaoLink requested"));
}

TEST_F(DesktopBridgeTest, ShareTellsThePlayerItIsOnThePhone) {
  std::vector<std::string> told;
  settings_.tell = [&told](const std::string& text) { told.push_back(text); };
  DesktopActivityBridge bridge(settings_);
  bridge.kakaoLink();
  EXPECT_EQ(told, std::vector<std::string>{kKakaoOnPhone});
}

TEST_F(DesktopBridgeTest, FullScreenAdIsReportedShortlyAfter) {
  listenForAds();
  settings_.adDelay = 0.5f;
  DesktopActivityBridge bridge(settings_);
  bridge.showAdA();
  // 0.4 s is short of the 0.5 s delay and 0.4 + 0.2 = 0.6 s is past it.
  host_.advanceSeconds(0.4);
  EXPECT_TRUE(adThreads_.empty());
  host_.advanceSeconds(0.2);
  ASSERT_EQ(adThreads_.size(), 1u);
  EXPECT_EQ(adThreads_[0], std::this_thread::get_id());
  host_.advanceSeconds(2);
  EXPECT_EQ(adThreads_.size(), 1u) << "one report per advert";
}

TEST_F(DesktopBridgeTest, AReportPendingWhenTheBridgeGoesIsDropped) {
  listenForAds();
  {
    // The inner block destroys the bridge before any time is advanced, so its report is still
    // pending.
    DesktopActivityBridge bridge(settings_);
    bridge.showAdA();
  }
  host_.advanceSeconds(2);
  EXPECT_TRUE(adThreads_.empty());
}

TEST_F(DesktopBridgeTest, NativeShowAdFromAnotherThreadPostsOnTheMainThread) {
  listenForAds();
  std::thread sdk([] { nativeShowAd(true); });
  // Joining first means anything posted on that thread would already be in adThreads_, and the
  // vector is read without a race.
  sdk.join();
  EXPECT_TRUE(adThreads_.empty()) << "nothing runs on the caller's thread";
  host_.step();
  ASSERT_EQ(adThreads_.size(), 1u);
  EXPECT_EQ(adThreads_[0], std::this_thread::get_id());
}

}  // namespace
