#pragma once
// A launched headless app with a GameNetwork, and what tests need around it: an activity
// stand-in, a recorder of custom events, the popup on screen, and a pump that runs frames
// in real time while a scripted server answers on its own thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/app/app_delegate.h"
#include "client/app/popup_box.h"
#include "client/app/screen_tags.h"
#include "client/net/game_network.h"
#include "client/net/message_handlers.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/headless/headless_app.h"
#include "engine/net/net_loop.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "engine/ui/label.h"

using namespace client;

class TestActivity : public ActivityBridge {
 public:
  std::string isOneStore() override { return oneStore; }
  std::string getAppVersion() override { return appVersion; }
  std::string getUUID() override { return "device-7f3a"; }
  std::string getPushID() override { return "push"; }
  void moveUpgrade() override { ++upgrades; }
  // The advert calls go to the host's platform record, where screen tests read them.
  void showAd() override { engine::headless::recordPlatformCall("showAd"); }
  void hideAd() override { engine::headless::recordPlatformCall("hideAd"); }
  void showAdA() override { engine::headless::recordPlatformCall("showAdA"); }
  void kakaoLink() override {}

  std::string oneStore = "0";
  std::string appVersion = "1.0.0";
  int upgrades = 0;
};

// Handlers ignore the client they are called for; direct calls pass this one.
class NoSocket : public engine::net::SocketIO {
 public:
  void emit(const std::string&, const std::string&) override {}
  void disconnect() override {}
  bool isConnected() const override { return false; }
};

class NetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    prefsPath_ = std::filesystem::temp_directory_path() /
                 ("cardhall-net-prefs-" + std::to_string(::getpid()) + ".json");
    engine::Preferences::getInstance()->setFilePath(prefsPath_.string());
    auto activity = std::make_unique<TestActivity>();
    activity_ = activity.get();
    app_ = std::make_unique<AppDelegate>(std::move(activity));
    ASSERT_TRUE(host_.launch(*app_));
    host_.step();
  }

  void TearDown() override {
    if (app_) app_->setNetwork(nullptr);
    host_.step();
    std::filesystem::remove(prefsPath_);
  }

  // A connection to `url` on the test's own loop, held as the shared `network`.
  GameNetwork* makeNetwork(const std::string& url = "ws://127.0.0.1:1") {
    return app_->createNetwork(url, {}, &loop_);
  }

  // Frames in real time until pred holds (5 s at most).
  bool pump(const std::function<bool()>& pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      host_.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void pumpFor(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      host_.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The text of the dialog over the running scene, or "" when there is none.
  std::string popupText() {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    if (!scene) return "";
    auto* box = dynamic_cast<PopupBox*>(scene->getChildByTag(screen::kDialogTag));
    if (!box) return "";
    for (engine::Node* child : box->getChildren()) {
      if (auto* label = dynamic_cast<engine::Label*>(child)) return label->getString();
    }
    return "(no text)";
  }
  // The texts of every dialog over the running scene, oldest first.
  std::vector<std::string> popupTexts() {
    std::vector<std::string> out;
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    if (!scene) return out;
    for (engine::Node* child : scene->getChildren()) {
      auto* box = dynamic_cast<PopupBox*>(child);
      if (!box) continue;
      for (engine::Node* part : box->getChildren()) {
        if (auto* label = dynamic_cast<engine::Label*>(part)) out.push_back(label->getString());
      }
    }
    return out;
  }
  int popupCount() {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    int n = 0;
    if (!scene) return 0;
    for (engine::Node* child : scene->getChildren()) {
      if (dynamic_cast<PopupBox*>(child)) ++n;
    }
    return n;
  }
  void closePopups() {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    while (scene && scene->getChildByTag(screen::kDialogTag)) {
      scene->removeChildByTag(screen::kDialogTag);
    }
  }

  engine::net::NetLoop loop_;
  engine::headless::HeadlessApp host_;
  TestActivity* activity_ = nullptr;
  std::unique_ptr<AppDelegate> app_;
  NoSocket socket_;

 private:
  std::filesystem::path prefsPath_;
};

// Records every post of the named events: the name, and the data as the test reads it.
class EventLog {
 public:
  using Reader = std::function<std::string(void*)>;
  EventLog(engine::EventDispatcher* dispatcher, std::map<std::string, Reader> readers)
      : dispatcher_(dispatcher) {
    for (auto& [name, read] : readers) {
      names_.push_back(name);
      dispatcher_->addCustomEventListener(name,
                                          [this, name = name, read = read](engine::EventCustom* e) {
                                            posts.push_back(name + ":" + read(e->getUserData()));
                                          });
    }
  }
  ~EventLog() {
    for (const auto& n : names_) dispatcher_->removeCustomEventListeners(n);
  }
  std::vector<std::string> posts;

  static std::string text(void* p) { return p ? static_cast<const char*>(p) : "null"; }
  static std::string int32(void* p) {
    return p ? std::to_string(*static_cast<int32_t*>(p)) : "null";
  }
  template <class List>
  static std::string size(void* p) {
    return p ? std::to_string(static_cast<List*>(p)->size()) : "null";
  }

 private:
  engine::EventDispatcher* dispatcher_;
  std::vector<std::string> names_;
};
