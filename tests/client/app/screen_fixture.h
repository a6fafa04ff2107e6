#pragma once
// A launched headless app for driving one screen as a player does: a stand-in connection that
// records what is sent, the activity stand-in, a private preferences file, and helpers to find
// nodes, tap them, post the connection's events and read the scene stack.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/app_delegate.h"
#include "client/app/popup_box.h"
#include "client/app/screen_tags.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/headless/headless_app.h"
#include "engine/layer.h"
#include "engine/menu.h"
#include "engine/menu_item.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
#include "engine/ui/texture.h"
#include "tests/client/app/fakes.h"

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    prefsPath_ = std::filesystem::temp_directory_path() /
                 ("cardhall-screen-prefs-" + std::to_string(::getpid()) + ".json");
    std::filesystem::remove(prefsPath_);
    engine::Preferences::getInstance()->setFilePath(prefsPath_.string());
  }
  void TearDown() override {
    if (app_) app_->setNetwork(nullptr);
    // Scenes go before the application they call into.
    director()->reset();
    app_.reset();
    std::filesystem::remove(prefsPath_);
  }

  // Launches with `first` as the first scene; every other screen not registered by `screens`
  // is a marker scene whose tag is 100 + its number, so a test can tell where the player went.
  void launch(Screen first, const std::function<void(AppDelegate&)>& screens,
              engine::Size frame = {800, 480}, std::string oneStore = "0",
              bool withNetwork = true) {
    if (app_) {
      // A second launch in one test starts from an empty stage.
      app_->setNetwork(nullptr);
      director()->reset();
      app_.reset();
      net_ = nullptr;
    }
    host_.setFrameSize(frame);
    auto activity = std::make_unique<FakeActivity>(oneStore);
    activity_ = activity.get();
    app_ = std::make_unique<AppDelegate>(std::move(activity));
    for (int i = 0; i < kScreenCount; ++i) {
      app_->setScreenFactory(static_cast<Screen>(i), [i] {
        engine::Scene* scene = engine::Scene::create();
        scene->setTag(100 + i);
        scene->addChild(engine::Layer::create(), 0, screen::kMainLayerTag);
        return scene;
      });
    }
    screens(*app_);
    if (withNetwork) {
      net_ = FakeNetwork::create();
      app_->setNetwork(net_);
    }
    // The first scene is whatever the intro factory makes.
    if (first != Screen::Intro) {
      app_->setScreenFactory(Screen::Intro, [this, first] { return app_->createScreen(first); });
    }
    ASSERT_TRUE(host_.launch(*app_));
    host_.step();
    // The shell tags the first scene as the intro; here it keeps the tag of its screen.
    if (first != Screen::Intro) running()->setTag(markerTag(first));
  }

  static int markerTag(Screen s) { return 100 + static_cast<int>(s); }

  engine::Director* director() { return engine::Director::getInstance(); }
  engine::Scene* running() { return director()->getRunningScene(); }
  engine::Node* mainLayer() {
    return running() ? running()->getChildByTag(screen::kMainLayerTag) : nullptr;
  }
  // Scene tags from the bottom of the stack up.
  std::vector<int> stack() {
    std::vector<int> tags;
    for (std::size_t i = 0;; ++i) {
      engine::Scene* s = director()->getSceneAt(i);
      if (!s) break;
      tags.push_back(s->getTag());
    }
    return tags;
  }

  void post(const std::string& name, void* data = nullptr) {
    director()->getEventDispatcher()->dispatchCustomEvent(name, data);
  }
  void postText(const std::string& name, const std::string& text) {
    post(name, const_cast<char*>(text.c_str()));
  }

  // Messages sent through the connection, as "id json".
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    if (!net_) return out;
    for (const auto& c : net_->calls) {
      if (c.rfind("send ", 0) == 0) out.push_back(c.substr(5));
    }
    return out;
  }

  // The first node of the running scene (drawing order) that is a sprite of `file`, or a
  // menu item whose normal picture is.
  engine::Node* findPicture(const std::string& file) {
    return host_.findNode([&](const engine::Node* n) {
      auto* s = dynamic_cast<const engine::Sprite*>(n);
      return s && s->getTexture() && s->getTexture()->getName() == file;
    });
  }
  engine::Label* findLabel(const std::string& text) {
    return dynamic_cast<engine::Label*>(host_.findNode([&](const engine::Node* n) {
      auto* l = dynamic_cast<const engine::Label*>(n);
      return l && l->getString() == text;
    }));
  }
  // Taps the middle of the picture as drawn: through whatever menu item holds it.
  void tapPicture(const std::string& file) {
    engine::Node* n = findPicture(file);
    ASSERT_NE(n, nullptr) << file;
    host_.tapNode(n);
    host_.step();
  }

  // The buttons of the newest dialog in the running scene or its main layer: confirm first.
  std::vector<engine::MenuItem*> popupButtons() {
    PopupBox* newest = nullptr;
    for (engine::Node* parent : {static_cast<engine::Node*>(running()), mainLayer()}) {
      if (!parent) continue;
      for (engine::Node* child : parent->getChildren()) {
        if (auto* box = dynamic_cast<PopupBox*>(child)) newest = box;
      }
    }
    std::vector<engine::MenuItem*> items;
    if (!newest) return items;
    for (engine::Node* part : newest->getChildren()) {
      auto* menu = dynamic_cast<engine::Menu*>(part);
      if (!menu || menu->getLocalZOrder() != 2) continue;
      for (engine::Node* item : menu->getChildren()) {
        if (auto* m = dynamic_cast<engine::MenuItem*>(item)) items.push_back(m);
      }
    }
    return items;
  }
  // Taps the newest dialog's button `index` (0: confirm, 1: cancel).
  void tapPopupButton(std::size_t index) {
    auto buttons = popupButtons();
    ASSERT_LT(index, buttons.size());
    host_.tapNode(buttons[index]);
    host_.step();
  }

  // The back key asks "게임을 종료하시겠습니까?"; its cancel button only closes the dialog, and
  // confirming drops the connection and ends the application.
  void expectExitConfirmation() {
    host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    host_.step();
    EXPECT_EQ(popupTexts(), std::vector<std::string>{"게임을 종료하시겠습니까?"});
    tapPopupButton(1);
    EXPECT_TRUE(popupTexts().empty());
    EXPECT_FALSE(director()->hasEnded());
    host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    host_.step();
    tapPopupButton(0);
    EXPECT_TRUE(director()->hasEnded());
    EXPECT_EQ(app_->network(), nullptr);
  }

  // Texts of the dialogs in the running scene and in its main layer, oldest first.
  std::vector<std::string> popupTexts() {
    std::vector<std::string> out;
    auto collect = [&](engine::Node* parent) {
      if (!parent) return;
      for (engine::Node* child : parent->getChildren()) {
        auto* box = dynamic_cast<PopupBox*>(child);
        if (!box) continue;
        for (engine::Node* part : box->getChildren()) {
          if (auto* label = dynamic_cast<engine::Label*>(part)) out.push_back(label->getString());
        }
      }
    };
    collect(running());
    collect(mainLayer());
    return out;
  }

  engine::headless::HeadlessApp host_;
  std::unique_ptr<AppDelegate> app_;
  FakeNetwork* net_ = nullptr;
  FakeActivity* activity_ = nullptr;

 private:
  std::filesystem::path prefsPath_;
};
