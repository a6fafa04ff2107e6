// Pictures, sprite sheets and plist files: sizes come from the real files, misses are reported
// once and give empty nodes.
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"
#include "engine/ui/ui.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Gives the path of a data file for code that opens files itself instead of going through the
// engine. Without CARDHALL_DATA it falls back to data, relative to the working directory.
std::string dataPath(const std::string& name) {
  const char* data = std::getenv("CARDHALL_DATA");
  return std::string(data ? data : "data") + "/" + name;
}

// The size SDL2_image decodes, independent of the cache's header reading.
Size decodedSize(const std::string& name) {
  SDL_Surface* s = IMG_Load(dataPath(name).c_str());
  // No picture has a size of -1, so the width check in a test fails on an unreadable file before
  // any comparison is made.
  if (!s) return Size(-1, -1);
  Size size(static_cast<float>(s->w), static_cast<float>(s->h));
  // IMG_Load hands the surface over to the caller, so it is freed here, after its size has been
  // copied out.
  SDL_FreeSurface(s);
  return size;
}

class ResourcesTest : public ::testing::Test {
 protected:
  // The caches are singletons and outlive a test, so what one test loaded would still be there for
  // the next. The tests that expect size() to be 0, or an exact number of frames, need this empty
  // start.
  void SetUp() override {
    TextureCache::getInstance().removeAllTextures();
    SpriteFrameCache::getInstance().removeSpriteFrames();
  }
  headless::HeadlessApp app_;
};

TEST_F(ResourcesTest, SpriteTakesThePictureSizeOfPngAndJpegFiles) {
  for (const char* name : {"00.png", "27.png", "c_0.png", "item_19.png", "skin_0.jpg",
                           "channel_bg.jpg", "room_bg_2.png", "help.png"}) {
    SCOPED_TRACE(name);
    Size expected = decodedSize(name);
    ASSERT_GT(expected.width, 0);
    Sprite* sprite = Sprite::create(name);
    EXPECT_EQ(sprite->getContentSize(), expected);
    EXPECT_EQ(sprite->getTextureRect(), Rect(0, 0, expected.width, expected.height));
  }
}

TEST_F(ResourcesTest, MissingPictureIsReportedOnceAndGivesAnEmptySprite) {
  LogCapture log;
  Sprite* first = Sprite::create("no_such_picture.png");
  Sprite* second = Sprite::create("no_such_picture.png");
  // A miss still gives a sprite, so callers can use the result without a null check; only its
  // texture is null.
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->getContentSize(), Size::ZERO);
  EXPECT_EQ(first->getTexture(), nullptr);
  // Both sprites ask for the same name, so a report for each attempt would count 2.
  EXPECT_EQ(log.count("no_such_picture.png"), 1);

  // An empty sprite is drawn as nothing, and the rest of the scene still draws.
  Scene* scene = Scene::create();
  scene->addChild(first);
  scene->addChild(Sprite::create("00.png"));
  Director::getInstance()->runWithScene(scene);
  app_.advanceFrames(2);
  int textures = 0;
  for (const auto& call : app_.renderer().calls())
    if (call.kind == headless::DrawCall::Kind::TEXTURE) ++textures;
  EXPECT_EQ(textures, 1);
}

TEST_F(ResourcesTest, MissesNamedFromServerNumbersDoNotFloodTheLog) {
  LogCapture log;
  // 1500 different names get past the rule of one report per name, so a cap on the total has to
  // hold: 1000 misses are reported, one notice closes the list, and the other 499 or so add
  // nothing more.
  for (int i = 0; i < 1500; ++i)
    EXPECT_EQ(Sprite::create("item_" + std::to_string(100000 + i) + ".png")->getTexture(), nullptr);
  EXPECT_EQ(log.count("not found"), 1000);
  EXPECT_EQ(log.count("further ones are not reported"), 1);
  EXPECT_NE(TextureCache::getInstance().addImage("item_1.png"), nullptr);  // hits still load
}

TEST_F(ResourcesTest, TextureRectCutsThePictureAndSetsTheSize) {
  Sprite* bar = Sprite::create("game_count_bar.png");
  Size full = bar->getContentSize();
  Sprite* cut =
      Sprite::createWithTexture(bar->getTexture(), Rect(0, 0, full.width / 2, full.height));
  // The content size follows the rect and not the texture, so a cut of half the width measures
  // half the width.
  EXPECT_EQ(cut->getContentSize(), Size(full.width / 2, full.height));
  cut->setTextureRect(Rect(0, 0, 10, full.height));
  EXPECT_EQ(cut->getContentSize(), Size(10, full.height));
  // Keeps its cut when given the same sheet texture again, shows a new picture whole.
  cut->setTexture(TextureCache::getInstance().addImage("00.png"));
  // Setting a texture object leaves the rect alone, even though this is another picture, so the
  // size stays 10 wide. Setting a file name, as below, resets the rect to the whole new picture.
  EXPECT_EQ(cut->getContentSize(), Size(10, full.height));
  Sprite* face = Sprite::create("01.png");
  face->setTexture("item_3.png");
  EXPECT_EQ(face->getContentSize(), decodedSize("item_3.png"));
}

TEST_F(ResourcesTest, SheetFramesResolveAndAreRemovedWithTheirSheet) {
  auto& frames = SpriteFrameCache::getInstance();
  frames.addSpriteFramesWithFile("popup_box_default.plist");
  ASSERT_TRUE(frames.isSpriteFramesWithFileLoaded("popup_box_default.plist"));
  for (const char* name : {"popup_box.png", "btn_yes0.png", "btn_yes1.png", "btn_no0.png",
                           "btn_no1.png", "btn_confirm0.png", "btn_confirm1.png"}) {
    SCOPED_TRACE(name);
    // Frames are found by their own name alone, without naming the sheet they came from.
    SpriteFrame* frame = frames.getSpriteFrameByName(name);
    ASSERT_NE(frame, nullptr);
    Sprite* sprite = Sprite::createWithSpriteFrameName(name);
    // A sprite measures the frame's original size, which is larger than its rect when the frame
    // was trimmed.
    EXPECT_EQ(sprite->getContentSize(), frame->getOriginalSize());
    EXPECT_GT(sprite->getContentSize().width, 0);
    // The frame lies inside its atlas.
    const Rect& r = frame->getRect();
    // Reaching the atlas edge is allowed, passing it is not: a rect past the edge would take in
    // pixels the picture does not have.
    EXPECT_LE(r.getMaxX(), frame->getTexture()->getPixelsWide());
    EXPECT_LE(r.getMaxY(), frame->getTexture()->getPixelsHigh());
  }
  EXPECT_EQ(Sprite::createWithSpriteFrameName("popup_box.png")->getContentSize(), Size(560, 340));

  frames.removeSpriteFramesFromFile("popup_box_default.plist");
  // Capturing starts after the removal, so only the two lookups below can be counted; together
  // they give one report.
  LogCapture log;
  EXPECT_EQ(frames.getSpriteFrameByName("btn_yes0.png"), nullptr);
  EXPECT_EQ(Sprite::createWithSpriteFrameName("btn_yes0.png")->getContentSize(), Size::ZERO);
  EXPECT_EQ(log.count("btn_yes0.png"), 1);
  // Loading it again brings the frames back.
  frames.addSpriteFramesWithFile("popup_box_default.plist");
  // The name was reported missing just before, and that miss must not stick once the sheet is
  // loaded again.
  EXPECT_NE(frames.getSpriteFrameByName("btn_yes0.png"), nullptr);
}

TEST_F(ResourcesTest, MissingOrBrokenSheetIsReportedOnceAndDefinesNothing) {
  LogCapture log;
  auto& frames = SpriteFrameCache::getInstance();
  frames.addSpriteFramesWithFile("no_such_sheet.plist");
  frames.addSpriteFramesWithFile("no_such_sheet.plist");
  EXPECT_EQ(log.count("no_such_sheet.plist"), 1);
  // size() counts the frames of all sheets, so 0 shows that the failed loads left no partial
  // entries behind.
  EXPECT_EQ(frames.size(), 0u);
  // A particle file is a plist but not a sheet.
  frames.addSpriteFramesWithFile("particle_win.plist");
  EXPECT_EQ(log.count("particle_win.plist"), 1);
  EXPECT_EQ(frames.size(), 0u);
}

TEST_F(ResourcesTest, SheetsOfEveryFormatLoadAndNonsenseNumbersReadAsZero) {
  // A sheet of our own beside the data folder, in the other writers' key styles.
  const fs::path dir = fs::temp_directory_path() / ("cardhall-sheet-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The sheet names odd.png as its texture, so a real picture has to lie under that name for its
  // frames to load.
  fs::copy_file(dataPath("00.png"), dir / "odd.png", fs::copy_options::overwrite_existing);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the sheet is read. The frames use different key styles under one format number, so each
  // must be read by the keys it has.
  std::ofstream(dir / "odd.plist") << R"(<plist><dict><key>frames</key><dict>
    <key>old.png</key><dict><key>x</key><integer>2</integer><key>y</key><integer>3</integer>
      <key>width</key><integer>20</integer><key>height</key><integer>30</integer>
      <key>originalWidth</key><integer>24</integer><key>originalHeight</key><integer>34</integer></dict>
    <key>v3.png</key><dict><key>textureRect</key><string>{{4,5},{10,12}}</string>
      <key>spriteSourceSize</key><string>{10,12}</string><key>textureRotated</key><true/></dict>
    <key>bad.png</key><dict><key>frame</key><string>{{nan,-5},{1e30,inf}}</string></dict>
    <key>junk.png</key><string>not a frame</string>
  </dict><key>metadata</key><dict><key>format</key><integer>1</integer>
    <key>textureFileName</key><string>odd.png</string></dict></dict></plist>)";
  FileUtils::getInstance()->addSearchPath(dir.string());

  auto& frames = SpriteFrameCache::getInstance();
  frames.addSpriteFramesWithFile("odd.plist");
  ASSERT_NE(frames.getSpriteFrameByName("old.png"), nullptr);
  EXPECT_EQ(frames.getSpriteFrameByName("old.png")->getRect(), Rect(2, 3, 20, 30));
  EXPECT_EQ(frames.getSpriteFrameByName("old.png")->getOriginalSize(), Size(24, 34));
  ASSERT_NE(frames.getSpriteFrameByName("v3.png"), nullptr);
  EXPECT_TRUE(frames.getSpriteFrameByName("v3.png")->isRotated());
  // Rotation is kept as a flag only; the rect stays 10 by 12 as written, with its sides not
  // swapped.
  EXPECT_EQ(frames.getSpriteFrameByName("v3.png")->getRect(), Rect(4, 5, 10, 12));
  ASSERT_NE(frames.getSpriteFrameByName("bad.png"), nullptr);
  // nan, a negative, a huge and an infinite number each read as 0. The frame still exists but is
  // empty, so nothing odd reaches the layout or the renderer.
  EXPECT_EQ(frames.getSpriteFrameByName("bad.png")->getRect(), Rect::ZERO);
  EXPECT_EQ(Sprite::createWithSpriteFrameName("bad.png")->getContentSize(), Size::ZERO);
  // old.png, v3.png and bad.png count. junk.png has a string where a dict belongs and is skipped
  // without spoiling the rest of the sheet.
  EXPECT_EQ(frames.size(), 3u);

  // A trimmed frame measures untrimmed and draws its pixels centred inside that box.
  Scene* scene = Scene::create();
  Sprite* trimmed = Sprite::createWithSpriteFrameName("old.png");
  EXPECT_EQ(trimmed->getContentSize(), Size(24, 34));
  // With this anchor the corner of the untrimmed box sits exactly at (100, 100), so the trim
  // margin can be read straight from the draw position.
  trimmed->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  trimmed->setPosition(100, 100);
  scene->addChild(trimmed);
  Director::getInstance()->runWithScene(scene);
  app_.advanceFrames(2);
  const headless::DrawCall* drawn = nullptr;
  for (const auto& call : app_.renderer().calls())
    if (call.node == trimmed) drawn = &call;
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->size, Size(20, 30));
  EXPECT_EQ(drawn->source, Rect(2, 3, 20, 30));
  // The margins are (24 - 20) / 2 = 2 across and (34 - 30) / 2 = 2 up, so the pixels start at 100
  // + 2 both ways.
  EXPECT_EQ(drawn->world.apply(Vec2::ZERO), Vec2(102, 102));

  // The search path belongs to a singleton, so without the reset later tests would go on searching
  // a deleted folder.
  FileUtils::getInstance()->reset();
  fs::remove_all(dir);
}

TEST(PlistTest, ReadsNestedValues) {
  std::string error;
  PlistValue root = parsePlist(
      "<?xml version=\"1.0\"?><!DOCTYPE plist><plist version=\"1.0\"><dict>"
      "<key>a</key><integer>-12</integer><key>b</key><real>2.5</real>"
      "<key>c</key><string>x &amp; y</string><key>d</key><true/>"
      "<key>e</key><array><string>one</string><dict><key>f</key><false/></dict></array>"
      "</dict></plist>",
      &error);
  ASSERT_TRUE(root.isDict()) << error;
  EXPECT_EQ(root["a"].asInt(), -12);
  EXPECT_DOUBLE_EQ(root["b"].asDouble(), 2.5);
  EXPECT_EQ(root["c"].asString(), "x & y");
  EXPECT_TRUE(root["d"].asBool());
  ASSERT_EQ(root["e"].items().size(), 2u);
  // The fallback passed is true, so false can only come from the document and not from a missing
  // or mistyped value.
  EXPECT_FALSE(root["e"].items()[1]["f"].asBool(true));
  // A missing key gives a null value that can be indexed in turn, so lookups can be chained
  // without a check at each step.
  EXPECT_TRUE(root["missing"]["deeper"].isNull());
  EXPECT_EQ(root.keys(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  float r[4];
  // Braces only group; the numbers are stored in reading order, so -4.5 lands in r[3].
  EXPECT_TRUE(parsePlistNumbers("{{1,2},{30,-4.5}}", r, 4));
  EXPECT_EQ(r[3], -4.5f);
  // Fewer numbers than asked for is a failure, not a partial success.
  EXPECT_FALSE(parsePlistNumbers("{1}", r, 2));
}

TEST(PlistTest, MalformedDocumentsGiveAnErrorNotACrash) {
  // Each text breaks the format in its own way, such as a key without a value, a value without a
  // key, letters in an integer, crossed end tags or an unknown tag.
  const char* cases[] = {
      "",
      "<plist>",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><dict><string>no key</string></dict></plist>",
      "<plist><dict><key>a</key><integer>x</integer></dict></plist>",
      "<plist><array></dict></plist>",
      "<plist><key>a</key></plist>",
      "<plist><blob/></plist>",
      "<plist><dict><key>a</key><string>unterminated</dict></plist>",
      "<!-- never closed",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_TRUE(parsePlist(text, &error).isNull());
    EXPECT_FALSE(error.empty());
  }
  // Deep nesting is refused instead of recursing.
  std::string deep = "<plist>";
  for (int i = 0; i < 10000; ++i) deep += "<array>";
  std::string error;
  EXPECT_TRUE(parsePlist(deep, &error).isNull());
  // The arrays are never closed, so the text would fail in any case. Looking for the word deep
  // shows that the depth limit stopped the parser, not the missing end tags.
  EXPECT_NE(error.find("deep"), std::string::npos);
}

}  // namespace
}  // namespace engine
