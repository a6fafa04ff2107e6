// Labels measure with the real TrueType files, so that layouts asserted headless hold on screen.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"
#include "engine/ui/ui.h"

namespace engine {
namespace {

// Path relative to the data folder, handed unchanged both to the labels and to ttfSize, so that
// the two sides of a comparison name the same file.
constexpr const char* kBold = "fonts/NanumGothicBold.ttf";

// Measures with SDL_ttf directly, independent of the font service.
Size ttfSize(const std::string& file, int size, const std::string& text) {
  // Without CARDHALL_DATA the path is relative to the working directory, so the tests must then
  // start in the folder that holds data.
  const char* data = std::getenv("CARDHALL_DATA");
  std::string path = std::string(data ? data : "data") + "/" + file;
  // TTF_OpenFont fails before TTF_Init, and a test may measure here before it has made any label.
  if (!TTF_WasInit()) TTF_Init();
  TTF_Font* font = TTF_OpenFont(path.c_str(), size);
  // No real text measures -1, so a caller that asserts a width above 0 stops here instead of
  // comparing two failures.
  if (!font) return Size(-1, -1);
  int w = 0, h = 0;
  TTF_SizeUTF8(font, text.c_str(), &w, &h);
  TTF_CloseFont(font);
  return Size(static_cast<float>(w), static_cast<float>(h));
}

class LabelTest : public ::testing::Test {
 protected:
  headless::HeadlessApp app_;
};

TEST_F(LabelTest, ContentSizeIsTheRealFontsMeasure) {
  struct Case {
    const char* text;
    const char* font;
    int size;
  } cases[] = {
      {"Loading....", "fonts/Marker Felt.ttf", 30},
      {"게임 결과", kBold, 22},
      {"방 생성", kBold, 30},
      {"입장권 : 1,200", kBold, 20},
      {"12", kBold, 35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Size expected = ttfSize(c.font, c.size, c.text);
    ASSERT_GT(expected.width, 0);
    Label* label = Label::createWithTTF(c.text, c.font, static_cast<float>(c.size));
    EXPECT_TRUE(label->hasFont());
    EXPECT_EQ(label->getContentSize(), expected);
  }
  // A bigger size is a bigger label, and Korean text has real width.
  Size small = Label::createWithTTF("친구 목록", kBold, 20)->getContentSize();
  Size big = Label::createWithTTF("친구 목록", kBold, 34)->getContentSize();
  EXPECT_GT(big.width, small.width);
  EXPECT_GT(big.height, small.height);
  EXPECT_GT(small.width, Label::createWithTTF("친구", kBold, 20)->getContentSize().width);
}

TEST_F(LabelTest, SystemFontNamesUseTheBundledFace) {
  Label* label = Label::createWithSystemFont("홍길동", "Arial", 17);
  EXPECT_TRUE(label->hasFont());
  // The expected face is kDefaultFont, whatever name was asked for. It is checked before and after
  // setString, since a new text has to be measured again with the same face and size.
  EXPECT_EQ(label->getContentSize(), ttfSize(FontService::kDefaultFont, 17, "홍길동"));
  label->setString("홍길동입니다");
  EXPECT_EQ(label->getContentSize(), ttfSize(FontService::kDefaultFont, 17, "홍길동입니다"));
}

TEST_F(LabelTest, DimensionsGiveTheBoxAndBreakLinesWithinIt) {
  // The popup's message box.
  Label* message =
      Label::createWithTTF("레벨이 낮습니다. 레벨을 구매하시겠습니까?", kBold, 34, Size(340, 182),
                           TextHAlignment::CENTER, TextVAlignment::CENTER);
  // A label given a full box reports that box as its size, however little of it the text fills;
  // the text's own extent is only in the layout.
  EXPECT_EQ(message->getContentSize(), Size(340, 182));
  ASSERT_GE(message->getStringNumLines(), 2);
  const TextLayout& layout = message->getLayout();
  float top = layout.lines.front().rect.getMinY();
  float bottom = layout.lines.back().rect.getMaxY();
  // Equal gaps before and after the block mean it is centred: lines spanning 40 to 142 leave 40 on
  // both sides of 182. The tolerance of 1 allows for rounding.
  EXPECT_NEAR(top, 182 - bottom, 1.0);  // centred vertically
  for (const auto& line : layout.lines) {
    SCOPED_TRACE(line.text);
    EXPECT_LE(line.rect.size.width, 340);
    EXPECT_NEAR(line.rect.getMinX(), 340 - line.rect.getMaxX(), 1.0);  // centred across
  }

  // Text without spaces still breaks, between characters; explicit breaks are kept.
  Label* korean = Label::createWithTTF("가나다라마바사아자차카타파하", kBold, 20, Size(100, 0));
  EXPECT_EQ(korean->getContentSize().width, 100);
  EXPECT_GE(korean->getStringNumLines(), 2);
  std::string joined;
  for (const auto& line : korean->getLayout().lines) joined += line.text;
  // Joined lines give back the source exactly, so a break between characters drops and adds
  // nothing, unlike a break at a space.
  EXPECT_EQ(joined, "가나다라마바사아자차카타파하");

  Label* twoLines = Label::createWithTTF(
      "등록된 친구가 없습니다.\n게임 중에 친구를 등록할 수 있습니다.", kBold, 20);
  EXPECT_EQ(twoLines->getStringNumLines(), 2);
  // More than one and a half single-line heights cannot be one line, and the check does not depend
  // on the exact line spacing.
  EXPECT_GT(twoLines->getContentSize().height, ttfSize(kBold, 20, "등록된").height * 1.5f);

  // A width only: lines break, the height follows the text.
  Label* left = Label::createWithTTF("짧은 글", kBold, 16, Size(630, 0));
  EXPECT_EQ(left->getContentSize(), Size(630, ttfSize(kBold, 16, "짧은 글").height));
  EXPECT_EQ(left->getLayout().lines[0].rect.getMinX(), 0);
}

TEST_F(LabelTest, LinesBreakAtSpacesElseBetweenCharacters) {
  // The box is the text's own width plus 1, so that text just fits and the next word or letter
  // does not. The cases thus follow the real font instead of fixed widths.
  auto w = [](const char* text) { return ttfSize(kBold, 20, text).width + 1; };
  struct Case {
    const char* name;
    const char* text;
    float box;
    std::vector<std::string> lines;
  } cases[] = {
      {"at the last space that fits", "aaa bbb ccc", w("aaa bbb"), {"aaa bbb", "ccc"}},
      {"a trailing space adds no line", "aaa bbb ", w("aaa bbb"), {"aaa bbb"}},
      {"a word longer than the box is cut", "abcdefghij", w("abcde"), {"abcde", "fghij"}},
      {"a character wider than the box keeps a line", "가", 3, {"가"}},
      {"explicit breaks, empty lines kept", "a\n\nb", 100, {"a", "", "b"}},
      {"empty text is one empty line", "", 100, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FontService::getInstance().breakLines(kBold, 20, c.text, c.box), c.lines);
  }

  // A long text from a peer (a chat line, say) wraps whole, each line within the box.
  std::string longText;
  // Every seventh character is a space, which gives words of six syllables. 3000 is 428 groups of
  // 7 and 4 more, so the text ends in a syllable and not in a space.
  for (int i = 0; i < 3000; ++i) longText += i % 7 == 6 ? " " : "가";
  auto lines = FontService::getInstance().breakLines(kBold, 16, longText, 630);
  ASSERT_GT(lines.size(), 50u);
  std::size_t chars = 0;
  for (const auto& line : lines) {
    EXPECT_LE(FontService::getInstance().measureLine(kBold, 16, line).width, 630);
    chars += utf8Length(line);
  }
  // N lines have N - 1 breaks, each taking one space out of the 3000 characters. The sum holds
  // only while no word is cut, because a break inside a word swallows nothing; six syllables at
  // size 16 fit easily in 630.
  EXPECT_EQ(chars + lines.size() - 1, 3000u);  // every break swallowed one space
}

TEST_F(LabelTest, MissingFontIsReportedOnceAndTheLabelIsEmpty) {
  LogCapture log;
  Label* a = Label::createWithTTF("abc", "fonts/NoSuchFont.ttf", 20);
  Label* b = Label::createWithTTF("def", "fonts/NoSuchFont.ttf", 24);
  EXPECT_EQ(a->getContentSize(), Size::ZERO);
  EXPECT_EQ(b->getContentSize(), Size::ZERO);
  EXPECT_FALSE(a->hasFont());
  // The two labels ask for the same file at different sizes, so a report for each size would count
  // 2.
  EXPECT_EQ(log.count("NoSuchFont.ttf"), 1);
  EXPECT_EQ(a->getTextTexture(), nullptr);
}

TEST_F(LabelTest, DrawsItsTextTintedAndFaded) {
  Scene* scene = Scene::create();
  Label* label = Label::createWithTTF("9", kBold, 30);
  label->setTextColor(Color4B(251, 176, 64, 255));
  label->setOpacity(128);
  scene->addChild(label);
  Director::getInstance()->runWithScene(scene);
  app_.advanceFrames(2);
  // Later matches overwrite earlier ones, so the last draw of the label is examined; null means it
  // was not drawn at all.
  const headless::DrawCall* drawn = nullptr;
  for (const auto& call : app_.renderer().calls())
    if (call.node == label) drawn = &call;
  ASSERT_NE(drawn, nullptr);
  // The texture carries the layout it was made from, so the drawn text can be checked without
  // reading pixels.
  ASSERT_NE(drawn->texture->getTextLayout(), nullptr);
  EXPECT_EQ(drawn->texture->getTextLayout()->lines.at(0).text, "9");
  EXPECT_EQ(drawn->size, label->getContentSize());
  // Opacity goes into the alpha alone: 255 * 128 / 255 = 128, while red, green and blue stay as
  // set.
  EXPECT_EQ(drawn->color, Color4B(251, 176, 64, 128));
}

TEST(Utf8Test, CountsCodePointsAndSurvivesBrokenText) {
  // Three syllables of three bytes each and three letters: 12 bytes, but 6 code points.
  EXPECT_EQ(utf8Length("닉네임abc"), 6u);
  EXPECT_EQ(utf8Prefix("닉네임abc", 2), "닉네");
  EXPECT_EQ(utf8Prefix("ab", 5), "ab");
  // A lone continuation byte and a truncated sequence count one character per byte.
  std::string broken =
      "a\x80"
      "b\xed\x95";
  // a, the stray 0x80, b, then 0xED and 0x95, whose third byte is not there: 1 + 1 + 1 + 2 = 5.
  // The literal is split before b because b is a hex digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(utf8Length(broken), 5u);
  // Each stray byte becomes one U+FFFD (EF BF BD), so the sanitized text has the same 5 characters
  // that utf8Length counted.
  EXPECT_EQ(utf8Sanitize(broken),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_GT(FontService::getInstance().measureLine(kBold, 20, broken).width, 0);
}

}  // namespace
}  // namespace engine
