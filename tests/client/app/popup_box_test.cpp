/*
 * Opens the dialog in a headless scene, taps at offsets from the window centre and checks what
 * closes, which callback runs and what reaches the scene behind. The fixture adds each dialog
 * under a fixed tag, and isOpen() looks for that tag. Layout tests walk the dialog's children,
 * comparing their positions, fonts and sprite frames with expected values. The ending tests also
 * create an AppDelegate, since closing that form ends the application and lets go of its
 * connection.
 */
#include "client/app/popup_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/app/app_delegate.h"
#include "client/app/screen_tags.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/headless/headless_app.h"
#include "engine/menu.h"
#include "engine/menu_item.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"
#include "engine/ui/sprite_frame.h"
#include "tests/client/app/fakes.h"

using namespace client;

using engine::Director;
using engine::Vec2;

namespace {

class PopupBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = engine::Scene::create();
    // Something behind the dialog that would notice any touch reaching it.
    auto* behind = engine::EventListenerTouchOneByOne::create();
    behind->onTouchBegan = [this](engine::Touch*, engine::Event*) {
      ++touchesBehind_;
      return true;
    };
    // Ties the listener's rank to the scene, which lies behind its children, so an open dialog is
    // offered each touch before it.
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(behind,
                                                                                          scene_);
    Director::getInstance()->runWithScene(scene_);
    host_.step();
  }

  // The caller still has to call one of the show methods, which supply the text and choose the
  // buttons. The tag is what isOpen() relies on.
  PopupBox* open() {
    PopupBox* box = PopupBox::create();
    scene_->addChild(box, screen::kDialogZ, screen::kDialogTag);
    return box;
  }
  bool isOpen() const { return scene_->getChildByTag(screen::kDialogTag) != nullptr; }
  // Button positions are offsets from this point, so the taps do not depend on a particular window
  // size.
  Vec2 centre() const {
    engine::Size win = Director::getInstance()->getWinSize();
    return Vec2(win.width / 2, win.height / 2);
  }

  engine::headless::HeadlessApp host_;
  engine::Scene* scene_ = nullptr;
  int touchesBehind_ = 0;
};

TEST_F(PopupBoxTest, CancelClosesWithoutConfirming) {
  int confirmed = 0;
  open()->showMessage("게임을 종료하시겠습니까?", [&](engine::Ref*) { ++confirmed; });
  // In the two-button form "no" sits 120 to the right of the centre and "yes" 120 to the left,
  // both 120 below it.
  host_.tap(centre() + Vec2(120, -120));
  host_.step();
  EXPECT_EQ(confirmed, 0);
  EXPECT_FALSE(isOpen());
  EXPECT_FALSE(
      engine::SpriteFrameCache::getInstance().isSpriteFramesWithFileLoaded(PopupBox::kSheet))
      << "the sheet's frames go back when the dialog leaves";
}

TEST_F(PopupBoxTest, ConfirmRunsTheActionAndLeavesClosingToIt) {
  int confirmed = 0;
  open()->showMessage("확인?", [&](engine::Ref*) { ++confirmed; });
  host_.tap(centre() + Vec2(-120, -120));
  host_.step();
  EXPECT_EQ(confirmed, 1);
  // The callback here only counts, so the dialog stays. A confirm action that wants it gone must
  // remove it itself.
  EXPECT_TRUE(isOpen());
}

TEST_F(PopupBoxTest, TheOneButtonFormCloses) {
  // Without a callback the same method shows a single button, in the middle at (0, -120).
  open()->showMessage("입장권이 부족합니다.");
  host_.tap(centre() + Vec2(0, -120));
  host_.step();
  EXPECT_FALSE(isOpen());
  EXPECT_EQ(touchesBehind_, 0);
}

TEST_F(PopupBoxTest, TouchesOutsideTheButtonsReachNothingBehind) {
  int confirmed = 0;
  open()->showMessage("text", [&](engine::Ref*) { ++confirmed; });
  engine::Size win = Director::getInstance()->getWinSize();
  // Three window corners, the middle of the box, the gap between the buttons and the top left
  // corner of the message text.
  const Vec2 points[] = {
      {1, 1},
      {win.width - 1, win.height - 1},
      {1, win.height - 1},
      centre(),
      centre() + Vec2(0, -120),  // between the two buttons
      centre() + Vec2(-100, 150),
  };
  for (const Vec2& p : points) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    host_.tap(p);
    host_.step();
    EXPECT_EQ(touchesBehind_, 0);
    EXPECT_EQ(confirmed, 0);
    // The dialog must survive every tap, because the following points are tried on the same one.
    EXPECT_TRUE(isOpen());
  }
}

TEST_F(PopupBoxTest, LayoutFollowsTheWindowCentre) {
  PopupBox* box = open();
  box->showMessage("글", [](engine::Ref*) {});
  const Vec2 c = centre();
  // Called on the spot, the lambda returns the first label among the direct children. The
  // blocker's label sits deeper, inside a menu item, so it cannot be mistaken for the message.
  auto* message = [&]() -> engine::Label* {
    for (engine::Node* child : box->getChildren()) {
      if (auto* label = dynamic_cast<engine::Label*>(child)) return label;
    }
    return nullptr;
  }();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->getString(), "글");
  // With anchor (0, 1) the position is the text's top left corner. For a centre of (400, 240) that
  // is (300, 390), and the 340 by 182 area reaches right to 640 and down to 208.
  EXPECT_EQ(message->getPosition(), Vec2(c.x - 100, c.y + 150));
  EXPECT_EQ(message->getAnchorPoint(), Vec2(0, 1));
  EXPECT_EQ(message->getDimensions(), engine::Size(340, 182));
  EXPECT_EQ(message->getFontSize(), 34);
  EXPECT_EQ(message->getTextColor(), engine::Color4B::BLACK);
  EXPECT_TRUE(message->hasFont());
}

// Every element of both forms, in drawing order: the blocker's menu, the box, the message,
// then the button menu. Pictures must be the sheet's frames, not loose files of the same name.
TEST_F(PopupBoxTest, ElementsOfBothFormsInDrawingOrder) {
  struct Button {
    const char* normal;
    const char* selected;
    Vec2 offset;  // from the window centre
  };
  struct Form {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing and take the
    // dialog as their argument.
    void (*show)(PopupBox*);
    // Listed in the order of the menu's children, because they are compared by index.
    std::vector<Button> buttons;
  } forms[] = {
      {"two buttons",
       [](PopupBox* b) { b->showMessage("글", [](engine::Ref*) {}); },
       {{"btn_yes0.png", "btn_yes1.png", {-120, -120}},
        {"btn_no0.png", "btn_no1.png", {120, -120}}}},
      {"one button",
       [](PopupBox* b) { b->showMessageOk("글", [](engine::Ref*) {}); },
       {{"btn_confirm0.png", "btn_confirm1.png", {0, -120}}}},
      {"closing message",
       [](PopupBox* b) { b->showMessage("글"); },
       {{"btn_confirm0.png", "btn_confirm1.png", {0, -120}}}},
      {"ending message",
       [](PopupBox* b) { b->showMessageAndEnd("글"); },
       {{"btn_confirm0.png", "btn_confirm1.png", {0, -120}}}},
  };
  const Vec2 c = centre();
  const engine::Size win = Director::getInstance()->getWinSize();
  auto& frames = engine::SpriteFrameCache::getInstance();
  // Looks the frame up at the moment of the check, so it works only while a dialog is open: the
  // sheet's frames leave the cache with it. Comparing frames instead of names is what tells a
  // sheet picture from a loose file.
  auto shows = [&](engine::Node* node, const char* frame) {
    auto* sprite = dynamic_cast<engine::Sprite*>(node);
    return sprite && sprite->isFrameDisplayed(frames.getSpriteFrameByName(frame));
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    PopupBox* box = open();
    form.show(box);
    const std::vector<engine::Node*> children = box->getChildren();
    // The fixed indices 0 to 3 below depend on this count, so a mismatch has to stop the test.
    ASSERT_EQ(children.size(), 4u);

    auto* blockerMenu = dynamic_cast<engine::Menu*>(children[0]);
    ASSERT_NE(blockerMenu, nullptr);
    EXPECT_EQ(blockerMenu->getLocalZOrder(), 0);
    EXPECT_EQ(blockerMenu->getPosition(), Vec2(0, 0));
    ASSERT_EQ(blockerMenu->getChildrenCount(), 1u);
    auto* blocker = dynamic_cast<engine::MenuItemLabel*>(blockerMenu->getChildren()[0]);
    ASSERT_NE(blocker, nullptr);
    EXPECT_EQ(blocker->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(blocker->getPosition(), c);
    auto* blockerText = dynamic_cast<engine::Label*>(blocker->getLabel());
    ASSERT_NE(blockerText, nullptr);
    EXPECT_EQ(blockerText->getString(), "1");
    EXPECT_EQ(blockerText->getFontName(), PopupBox::kFont);
    EXPECT_EQ(blockerText->getFontSize(), 10);
    // The label is as large as the window, so the menu item around it covers the whole window
    // although its text is one small character.
    EXPECT_EQ(blockerText->getDimensions(), win);
    EXPECT_EQ(blockerText->getHorizontalAlignment(), engine::TextHAlignment::CENTER);
    EXPECT_EQ(blockerText->getVerticalAlignment(), engine::TextVAlignment::CENTER);

    EXPECT_TRUE(shows(children[1], "popup_box.png"));
    EXPECT_EQ(children[1]->getLocalZOrder(), 1);
    EXPECT_EQ(children[1]->getPosition(), c);
    EXPECT_EQ(children[1]->getAnchorPoint(), Vec2(0.5f, 0.5f));

    auto* message = dynamic_cast<engine::Label*>(children[2]);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getLocalZOrder(), 1);
    EXPECT_EQ(message->getFontName(), PopupBox::kFont);
    EXPECT_EQ(message->getHorizontalAlignment(), engine::TextHAlignment::CENTER);
    EXPECT_EQ(message->getVerticalAlignment(), engine::TextVAlignment::CENTER);

    auto* buttons = dynamic_cast<engine::Menu*>(children[3]);
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->getLocalZOrder(), 2);
    // With the menu at the origin, the positions of its items can be compared directly with window
    // coordinates.
    EXPECT_EQ(buttons->getPosition(), Vec2(0, 0));
    ASSERT_EQ(buttons->getChildrenCount(), form.buttons.size());
    for (size_t i = 0; i < form.buttons.size(); ++i) {
      const Button& want = form.buttons[i];
      SCOPED_TRACE(want.normal);
      auto* item = dynamic_cast<engine::MenuItemSprite*>(buttons->getChildren()[i]);
      ASSERT_NE(item, nullptr);
      EXPECT_TRUE(shows(item->getNormalImage(), want.normal));
      EXPECT_TRUE(shows(item->getSelectedImage(), want.selected));
      EXPECT_EQ(item->getAnchorPoint(), Vec2(0.5f, 0.5f));
      // For a centre of (400, 240) the "yes" button belongs at (280, 120) and the "no" button at
      // (520, 120).
      EXPECT_EQ(item->getPosition(), c + want.offset);
    }
    // The next form opens under the same tag, so this dialog is taken out first and a step is run
    // before the loop continues.
    box->removeFromParentAndCleanup(true);
    host_.step();
  }
}

// Adds nothing to the fixture; it gives the tests that end the application a suite name of their
// own.
class EndGameTest : public PopupBoxTest {};

TEST_F(EndGameTest, EndsTheApplicationEvenWithoutAConnection) {
  AppDelegate app(std::make_unique<FakeActivity>());
  // Establishes the precondition: there is no connection, so ending has to work without one to
  // close.
  ASSERT_FALSE(app.network());
  open()->showMessageAndEnd("네트워크 오류가 발생했습니다. 잠시 후 실행하세요.");
  host_.tap(centre() + Vec2(0, -120));
  host_.step();
  EXPECT_TRUE(Director::getInstance()->hasEnded());
}

TEST_F(EndGameTest, DestroysTheConnectionFirst) {
  AppDelegate app(std::make_unique<FakeActivity>());
  FakeNetwork* net = FakeNetwork::create();
  // Copied now because net dangles once the connection is destroyed. From then on only this
  // counter may be read.
  auto destroyed = net->destroyed;
  app.setNetwork(net);
  // Gives the autorelease pool the chance to drop the creation reference, which leaves the app's
  // hold as the one keeping the fake alive.
  host_.step();
  open()->showMessageAndEnd("bye");
  host_.tap(centre() + Vec2(0, -120));
  host_.step();
  EXPECT_FALSE(app.network());
  // Read while app is still in scope, so the destruction comes from ending the game and not from
  // the AppDelegate's own destructor. The exact 1 also rules out a second destruction.
  EXPECT_EQ(*destroyed, 1);
  EXPECT_TRUE(Director::getInstance()->hasEnded());
}

}  // namespace
