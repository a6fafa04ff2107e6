// The check itself, on small scenes of real pictures: each kind of finding from the fault it
// names, nothing from the same scene laid out well, and the contrast ratio as WCAG defines it.
#include "tests/client/layout/layout_check.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"
#include "engine/ui/ui.h"

namespace {

using namespace engine;

constexpr const char* kFont = "fonts/NanumGothicBold.ttf";

// The helpers are public because the case lambdas call them through a reference to this base
// class, which protected access would not allow from a derived test.
class LayoutCheckTest : public ::testing::Test {
 public:
  LayoutCheckTest() { scene_ = Scene::create(); }
  MenuItem* button(const char* picture, Vec2 at) {
    auto* item = MenuItemImage::create(picture, picture, [](Ref*) {});
    item->setPosition(at);
    // Each button gets a menu of its own at the origin, so its position is in scene coordinates
    // and its z order is independent of the other buttons.
    Menu* menu = Menu::create(item, nullptr);
    menu->setPosition(Vec2::ZERO);
    scene_->addChild(menu, z_++);
    return item;
  }
  Sprite* picture(const char* file, Vec2 at) {
    Sprite* s = Sprite::create(file);
    s->setPosition(at);
    scene_->addChild(s, z_++);
    return s;
  }
  // Without a parent the label goes straight into the scene. The shared z_ counter rises with each
  // call, so later nodes are drawn above earlier ones.
  Label* text(const char* t, Vec2 at, Color4B colour, Node* parent = nullptr) {
    Label* l = Label::createWithTTF(t, kFont, 20);
    l->setTextColor(colour);
    l->setPosition(at);
    (parent ? parent : scene_)->addChild(l, z_++);
    return l;
  }
  std::vector<std::string> kinds(const layout_check::Options& o = {}) {
    std::vector<std::string> out;
    for (const auto& f : layout_check::check(*scene_, o)) out.push_back(f.kind);
    return out;
  }

  // Members are built before the constructor body runs, so the app exists by the time the scene is
  // created.
  headless::HeadlessApp app_;
  Scene* scene_ = nullptr;
  int z_ = 0;
};

TEST_F(LayoutCheckTest, ASceneLaidOutWellHasNoFindings) {
  picture("game_result_bg.png", Vec2(400, 240));
  text("게임 결과", Vec2(400, 360), Color4B(70, 45, 20, 255));
  button("game_exit_button.png", Vec2(300, 200));
  button("game_invite_button.png", Vec2(500, 200));
  EXPECT_EQ(layout_check::report(layout_check::check(*scene_)), "");
}

TEST_F(LayoutCheckTest, EachFaultIsFound) {
  struct Case {
    const char* name;
    std::function<void(LayoutCheckTest&)> build;
    const char* kind;
  };
  const Case cases[] = {
      {"two buttons share pixels",
       [](LayoutCheckTest& t) {
         t.button("game_exit_button.png", Vec2(300, 200));
         t.button("game_invite_button.png", Vec2(380, 200));
       },
       "overlap"},
      {"a portrait drawn over a button",
       [](LayoutCheckTest& t) {
         t.button("game_start_button.png", Vec2(82, 150));
         t.picture("c_0.png", Vec2(81, 90));
       },
       "covered"},
      {"a text leaving its plate",
       [](LayoutCheckTest& t) {
         t.picture("game_result_bg.png", Vec2(400, 240));
         t.picture("game_char_name_2_bg.png", Vec2(400, 240));
         t.text("아주 긴 이름이 명패 밖으로", Vec2(400, 240), Color4B(0, 0, 0, 255));
       },
       "outside"},
      {"white on the cream board",
       [](LayoutCheckTest& t) {
         t.picture("game_result_bg.png", Vec2(400, 240));
         t.text("게임 결과", Vec2(400, 360), Color4B(255, 255, 255, 255));
       },
       "contrast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene for each case keeps the nodes of the previous one out of the findings.
    scene_ = Scene::create();
    c.build(*this);
    const auto found = layout_check::check(*scene_);
    // Exactly one finding is required, so a case also proves that its fault does not set off the
    // other kinds.
    ASSERT_EQ(found.size(), 1u) << layout_check::report(found);
    EXPECT_EQ(found[0].kind, c.kind);
    // An entry of the allow-list excuses it.
    layout_check::Options o;
    // Cuts off the position, leaving the kind and the nodes. An "outside" finding has no " at ",
    // so find gives npos and the whole line becomes the entry.
    o.allowed = {found[0].text.substr(0, found[0].text.find(" at "))};
    EXPECT_TRUE(layout_check::check(*scene_, o).empty()) << o.allowed[0];
  }
}

TEST_F(LayoutCheckTest, ADialogHidesWhatLiesBehindItAndAMustSeePictureCounts) {
  button("game_exit_button.png", Vec2(300, 200));
  button("game_invite_button.png", Vec2(380, 200));  // overlapping, but behind the dialog
  Sprite* board = picture("game_result_bg.png", Vec2(400, 240));
  text("게임 결과", Vec2(400, 360), Color4B(70, 45, 20, 255));
  layout_check::Options o;
  // Only the board and its descendants are now tested. The buttons and the label are children of
  // the scene, so none of them is looked at.
  o.modal = board;
  EXPECT_TRUE(kinds(o).empty());
  // A card he must see, under the board.
  Sprite* card = picture("01.png", Vec2(600, 300));
  // Below the z order of everything added so far, so the board is drawn after the card and hides
  // it.
  card->setLocalZOrder(-1);
  o = {};
  o.mustSee = {card};
  // With the dialog setting gone, the two buttons again overlap each other and lie under the
  // board; these prefixes excuse both, leaving just the card.
  o.allowed = {"overlap:", "covered: MenuItem"};
  const auto found = layout_check::check(*scene_, o);
  ASSERT_EQ(found.size(), 1u) << layout_check::report(found);
  EXPECT_NE(found[0].text.find("covered: Sprite(01.png) / Sprite(game_result_bg.png)"),
            std::string::npos);
}

TEST_F(LayoutCheckTest, ContrastIsWcagsRatio) {
  // Black has luminance 0 and white 1, so the ratio is (1 + 0.05) / (0 + 0.05) = 21, the top of
  // the scale.
  EXPECT_NEAR(layout_check::contrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
  EXPECT_NEAR(layout_check::contrastRatio({255, 255, 255}, {255, 255, 255}), 1.0, 1e-9);
  // #777777 on white is the classic just-below-AA grey.
  EXPECT_NEAR(layout_check::contrastRatio({0x77, 0x77, 0x77}, {255, 255, 255}), 4.48, 0.01);
}

}  // namespace
