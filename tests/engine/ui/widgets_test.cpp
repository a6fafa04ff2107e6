// Nine-slice pictures, picture menu items and particle effects.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"
#include "engine/ui/ui.h"

namespace engine {
namespace {

// Puts sprites, menus and particle effects into a running scene of a headless app and checks what
// becomes of them. SetUp hands a new scene to the director and steps once, so a test body starts
// with the scene in place. A test then adds nodes, advances frames or sends touches through the
// app, and reads back either the nodes' state or the draw calls that the renderer recorded. A node
// that may leave the scene during a test is held by a RefPtr, because the scene's reference is
// then gone.
class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    app_.step();
  }
  headless::HeadlessApp app_;
  Scene* scene_ = nullptr;
};

TEST_F(WidgetsTest, SpriteDrawsWithItsFlipsTintAndFade) {
  // The direction arrow, flipped when play runs backwards, faded like the suit effect.
  Sprite* arrow = Sprite::create("game_arrow.png");
  arrow->setFlippedY(true);
  arrow->setColor(Color3B(255, 0, 0));
  arrow->setOpacity(100);
  arrow->setPosition(330, 260);
  scene_->addChild(arrow);
  app_.advanceFrames(2);
  // The last matching call wins. The pointer refers into the renderer's list, so no frame may run
  // between the search and the checks.
  const headless::DrawCall* drawn = nullptr;
  for (const auto& call : app_.renderer().calls())
    if (call.node == arrow) drawn = &call;
  ASSERT_NE(drawn, nullptr);
  EXPECT_TRUE(drawn->flipY);
  EXPECT_FALSE(drawn->flipX);
  // One colour carries both settings: red, green and blue from setColor, alpha 100 from
  // setOpacity.
  EXPECT_EQ(drawn->color, Color4B(255, 0, 0, 100));
  EXPECT_EQ(drawn->size, arrow->getContentSize());
  // Centred on its position.
  Size s = arrow->getContentSize();
  // The picture's own origin is its lower left corner, so a 40 by 60 arrow would start at (310,
  // 230). The flip must not move it.
  EXPECT_EQ(drawn->world.apply(Vec2::ZERO), Vec2(330 - s.width / 2, 260 - s.height / 2));
}

TEST_F(WidgetsTest, NineSliceKeepsItsCornersAndStretchesTheRest) {
  // The room cell: source (5, 5, 367, 164) of the picture, centre (34, 34, 305, 105).
  Scale9Sprite* bg =
      Scale9Sprite::create("room_bg_0.png", Rect(5, 5, 367, 164), Rect(34, 34, 305, 105));
  // The natural size is that of the source rectangle, not of the whole picture file.
  EXPECT_EQ(bg->getOriginalSize(), Size(367, 164));
  bg->setPreferredSize(Size(744, 100));
  EXPECT_EQ(bg->getContentSize(), Size(744, 100));
  auto pieces = bg->pieces();
  ASSERT_EQ(pieces.size(), 9u);
  // Caps: left 34, right 367-34-305 = 28, top 34, bottom 164-34-105 = 25.
  const auto& topLeft = pieces[0];
  // Pieces run row by row from the top: 0 is top left, 4 the centre, 8 bottom right.
  EXPECT_EQ(topLeft.source, Rect(5, 5, 34, 34));
  // Source y runs down the picture but dest y runs up from the box's bottom, so the top row starts
  // at 100 - 34 = 66.
  EXPECT_EQ(topLeft.dest, Rect(0, 100 - 34, 34, 34));
  const auto& centre = pieces[4];
  // The centre rectangle is relative to the source rectangle, so both offsets add up: 5 + 34 = 39.
  EXPECT_EQ(centre.source, Rect(5 + 34, 5 + 34, 305, 105));
  // The centre takes what the caps leave: 682 wide and 41 high.
  EXPECT_EQ(centre.dest, Rect(34, 25, 744 - 34 - 28, 100 - 34 - 25));
  const auto& bottomRight = pieces[8];
  EXPECT_EQ(bottomRight.source, Rect(5 + 34 + 305, 5 + 34 + 105, 28, 25));
  EXPECT_EQ(bottomRight.dest, Rect(744 - 28, 0, 28, 25));
  // Together the pieces cover the box exactly.
  float area = 0;
  for (const auto& p : pieces) area += p.dest.size.width * p.dest.size.height;
  EXPECT_FLOAT_EQ(area, 744 * 100);

  // Smaller than its caps: they shrink in proportion instead of overlapping.
  bg->setPreferredSize(Size(31, 29.5f));
  float width = 0;
  // Only the bottom row starts at y 0, so this adds up one row's widths.
  for (const auto& p : bg->pieces())
    if (p.dest.origin.y == 0) width += p.dest.size.width;
  EXPECT_FLOAT_EQ(width, 31);
  for (const auto& p : bg->pieces()) EXPECT_GE(p.dest.origin.y, 0);

  // Without insets, thirds; with a missing picture, an empty node.
  Scale9Sprite* plain = Scale9Sprite::create("yellow_edit.png");
  plain->setPreferredSize(Size(720, 40));
  EXPECT_EQ(plain->pieces().size(), 9u);
  Scale9Sprite* missing = Scale9Sprite::create("no_such_nine.png");
  EXPECT_EQ(missing->getContentSize(), Size::ZERO);
  EXPECT_TRUE(missing->pieces().empty());
}

TEST_F(WidgetsTest, PictureItemShowsEachLookAndFiresOnReleaseInside) {
  int fired = 0;
  auto* item = MenuItemImage::create("mainboard_start_0.png", "mainboard_start_1.png",
                                     [&](Ref*) { ++fired; });
  EXPECT_EQ(item->getContentSize(), Sprite::create("mainboard_start_0.png")->getContentSize());
  // Anchored at its left middle, the item reaches right from x 108, so the touches at (200, 67)
  // land 92 units inside its left edge.
  item->setAnchorPoint(Vec2::ANCHOR_MIDDLE_LEFT);
  item->setPosition(108, 67);
  Menu* menu = Menu::create(item, nullptr);
  // With the menu at the origin, the item's position is also its scene position, which the touches
  // use.
  menu->setPosition(0, 0);
  scene_->addChild(menu);
  app_.step();

  Node* normal = item->getNormalImage();
  Node* selected = item->getSelectedImage();
  EXPECT_TRUE(normal->isVisible());
  EXPECT_FALSE(selected->isVisible());
  app_.touchBegan(Vec2(200, 67));
  EXPECT_FALSE(normal->isVisible());
  EXPECT_TRUE(selected->isVisible());
  app_.touchEnded(Vec2(200, 67));
  // The press alone only changes the look; the callback runs on release.
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(normal->isVisible());

  // Released outside: no action; disabled without a disabled picture: the normal look.
  app_.touchBegan(Vec2(200, 67));
  app_.touchEnded(Vec2(700, 300));
  EXPECT_EQ(fired, 1);
  item->setEnabled(false);
  EXPECT_TRUE(normal->isVisible());
  app_.tap(Vec2(200, 67));
  EXPECT_EQ(fired, 1);

  // Two looks from two pictures keep their colours; one picture for both is shaded pressed, as
  // the table's buttons are.
  EXPECT_EQ(selected->getColor(), Color3B::WHITE);
  auto* same = MenuItemImage::create("game_ready_button.png", "game_ready_button.png");
  EXPECT_EQ(same->getNormalImage()->getColor(), Color3B::WHITE);
  EXPECT_EQ(same->getSelectedImage()->getColor(), MenuItemImage::kPressedShade);

  // Pictures can be swapped, as the main board does for the character.
  item->setEnabled(true);
  item->setNormalImage(Sprite::create("c_3.png"));
  item->setSelectedImage(Sprite::create("c_3.png"));
  EXPECT_EQ(item->getContentSize(), Sprite::create("c_3.png")->getContentSize());
  // A swap must drop the old picture; otherwise four children would be left here.
  EXPECT_EQ(item->getChildrenCount(), 2u);
}

TEST_F(WidgetsTest, SheetFramesMakePictureItems) {
  // The sheet has to be loaded before its frames can be looked up by name.
  SpriteFrameCache::getInstance().addSpriteFramesWithFile("popup_box_default.plist");
  auto* item = MenuItemSprite::create(Sprite::createWithSpriteFrameName("btn_yes0.png"),
                                      Sprite::createWithSpriteFrameName("btn_yes1.png"), nullptr);
  EXPECT_EQ(
      item->getContentSize(),
      SpriteFrameCache::getInstance().getSpriteFrameByName("btn_yes0.png")->getOriginalSize());
  // The cache is shared by the whole process, so the frames are taken out again for later tests.
  SpriteFrameCache::getInstance().removeSpriteFramesFromFile("popup_box_default.plist");
}

TEST_F(WidgetsTest, ParticleEffectRemovesItselfWhenItEnds) {
  struct Case {
    const char* file;
    float lastsAtMost;  // duration plus the longest life
  } cases[] = {
      {"particle_item_19.plist", 1.0f + 0.8f * 4 / 3},
      {"particle_item_20.plist", 1.5f + 1.0f * 4 / 3},
      {"particle_win.plist", 2.0f + 1.6f * 4 / 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ParticleSystemQuad* effect = ParticleSystemQuad::create(c.file);
    effect->setAutoRemoveOnFinish(true);
    effect->setPosition(400, 240);
    // Keeps the effect alive after it removes itself, so that the checks at the end can still read
    // it.
    RefPtr<ParticleSystemQuad> held(effect);
    scene_->addChild(effect, 9999);
    EXPECT_NE(effect->getTexture(), nullptr);
    // Half a second is less than the shortest duration, 1.0, so each effect must still be
    // emitting.
    app_.advanceSeconds(0.5);
    EXPECT_GT(effect->getParticleCount(), 0);
    EXPECT_TRUE(effect->isActive());
    EXPECT_EQ(effect->getParent(), scene_);
    // For the first file this waits 1.0 + 1.07 + 0.1 seconds on top of the 0.5 already passed,
    // enough for the last particle to die.
    app_.advanceSeconds(c.lastsAtMost + 0.1);
    EXPECT_FALSE(effect->isActive());
    EXPECT_EQ(effect->getParticleCount(), 0);
    EXPECT_EQ(effect->getParent(), nullptr);
  }
}

TEST_F(WidgetsTest, ParticlesAreTheSameEveryRunAndUseAGivenTexture) {
  // Builds the effect anew, returns the particles' x positions after 30 frames and removes it, so
  // the second run starts from an equal scene.
  auto run = [&] {
    ParticleSystemQuad* effect = ParticleSystemQuad::create("particle_win.plist");
    effect->setTexture(TextureCache::getInstance().addImage("c_7.png"));
    RefPtr<ParticleSystemQuad> held(effect);
    scene_->addChild(effect);
    app_.advanceFrames(30);
    std::vector<float> xs;
    for (const auto& p : effect->getParticles()) xs.push_back(p.position.x);
    app_.advanceFrames(2);
    int drawn = 0;
    for (const auto& call : app_.renderer().calls())
      if (call.node == effect && call.texture == effect->getTexture()) ++drawn;
    EXPECT_GT(drawn, 0);
    effect->removeFromParent();
    return xs;
  };
  auto first = run();
  EXPECT_FALSE(first.empty());
  // The floats are compared exactly: any random seed that differed between runs would show.
  EXPECT_EQ(first, run());
}

TEST_F(WidgetsTest, MissingParticleFileIsReportedAndGoesAway) {
  // Has to exist before create, which may already log the missing file.
  LogCapture log;
  ParticleSystemQuad* effect = ParticleSystemQuad::create("particle_none.plist");
  RefPtr<ParticleSystemQuad> held(effect);
  effect->setAutoRemoveOnFinish(true);
  scene_->addChild(effect);
  app_.advanceFrames(2);
  // Exactly one report: the frames that follow must not repeat it.
  EXPECT_EQ(log.count("particle_none.plist"), 1);
  EXPECT_TRUE(effect->isFinished());
  EXPECT_EQ(effect->getParent(), nullptr);
}

}  // namespace
}  // namespace engine
