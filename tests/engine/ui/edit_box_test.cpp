// The single-line edit box: character limits on UTF-8 text, focus by touch, injected input and
// the delegate's calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"
#include "engine/ui/ui.h"

namespace engine {
namespace {

// Writes down every delegate call, with getText() as the box reports it during the call.
class Recorder : public EditBoxDelegate {
 public:
  void editBoxEditingDidBegin(EditBox*) override { calls.push_back("begin"); }
  void editBoxEditingDidEnd(EditBox* box) override { calls.push_back("end " + box->getText()); }
  void editBoxTextChanged(EditBox* box, const std::string& text) override {
    calls.push_back("changed " + box->getText() + " -> " + text);
  }
  void editBoxReturn(EditBox* box) override {
    calls.push_back("return " + box->getText());
    if (onReturn) onReturn(box);
  }
  std::vector<std::string> calls;
  std::function<void(EditBox*)> onReturn;
};

class EditBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = Scene::create();
    // The profile's nickname box: 580 x 60 at (170, 315), anchored at its left middle.
    box_ = EditBox::create(Size(580, 60), Scale9Sprite::create("yellow_edit.png"));
    box_->setAnchorPoint(Vec2::ANCHOR_MIDDLE_LEFT);
    box_->setPosition(170, 315);
    box_->setFont("fonts/NanumGothicBold.ttf", 20);
    box_->setPlaceholderFont("fonts/NanumGothicBold.ttf", 20);
    box_->setFontColor(Color3B::BLACK);
    box_->setPlaceHolder("닉네임 입력 후, 키보드의 완료(Done)버튼를 누르세요.");
    box_->setMaxLength(10);
    box_->setReturnType(EditBox::KeyboardReturnType::DONE);
    box_->setDelegate(&recorder_);
    scene_->addChild(box_);
    Director::getInstance()->runWithScene(scene_);
    app_.step();
  }

  Recorder recorder_;  // outlives the host, which ends editing as it takes the scene down
  headless::HeadlessApp app_;
  Scene* scene_ = nullptr;
  EditBox* box_ = nullptr;
};

TEST_F(EditBoxTest, TenCharacterLimitRefusesTheEleventhKoreanCharacter) {
  box_->openKeyboard();
  const std::string ten = "가나다라마바사아자차";  // 10 characters, 30 bytes
  EXPECT_EQ(box_->insertText(ten), 10);
  EXPECT_EQ(box_->getText(), ten);
  EXPECT_EQ(box_->insertText("카"), 0);
  EXPECT_EQ(box_->getText(), ten);

  // A paste that passes the limit is cut to what fits, on a character boundary.
  box_->setText("");
  EXPECT_EQ(box_->insertText("홍길동"), 3);
  EXPECT_EQ(box_->insertText("abc가나다라마바사"), 7);
  EXPECT_EQ(box_->getText(), "홍길동abc가나다라");
  EXPECT_EQ(utf8Length(box_->getText()), 10u);

  // Backspace takes one whole character, not one byte; then there is room again.
  box_->deleteBackward();
  EXPECT_EQ(box_->getText(), "홍길동abc가나다");
  EXPECT_EQ(box_->insertText("카타"), 1);
  EXPECT_EQ(box_->getText(), "홍길동abc가나다카");

  // Text set by the program is held to the same limit.
  box_->setText("일이삼사오육칠팔구십일이");
  EXPECT_EQ(box_->getText(), "일이삼사오육칠팔구십");
}

TEST_F(EditBoxTest, TapFocusesTheBoxAndTheFocusedBoxTakesInjectedInput) {
  EXPECT_FALSE(box_->isEditing());
  EXPECT_FALSE(EditBox::injectText("무시"));  // no focused box
  EXPECT_EQ(box_->insertText("무시"), 0);     // not editing: ignored
  EXPECT_EQ(box_->getText(), "");

  app_.tap(Vec2(300, 315));
  EXPECT_TRUE(box_->isEditing());
  EXPECT_EQ(EditBox::getFocused(), box_);
  EXPECT_TRUE(EditBox::injectText("홍길동"));
  EXPECT_TRUE(EditBox::injectBackspace());
  EXPECT_EQ(box_->getText(), "홍길");

  // A tap elsewhere ends editing without a return.
  app_.tap(Vec2(100, 100));
  EXPECT_FALSE(box_->isEditing());
  EXPECT_EQ(EditBox::getFocused(), nullptr);
  EXPECT_EQ(recorder_.calls.back(), "end 홍길");

  // Outside the box's rectangle (it spans 170..750 x 285..345): no focus.
  for (Vec2 p : {Vec2(169, 315), Vec2(300, 346), Vec2(751, 315)}) {
    app_.tap(p);
    EXPECT_FALSE(box_->isEditing()) << p.x << "," << p.y;
  }
}

TEST_F(EditBoxTest, DelegateHearsBeginChangesEndAndReturnInOrder) {
  box_->setText("old");
  box_->openKeyboard();
  box_->insertText("가");
  box_->deleteBackward();
  box_->sendReturn();
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{
                                 "begin",
                                 "changed old -> old가",
                                 "changed old가 -> old",
                                 "end old",
                                 "return old",
                             }));
  EXPECT_FALSE(box_->isEditing());
}

TEST_F(EditBoxTest, LineBreakEndsTheLineAndReturns) {
  // The chat box clears itself on return; the rest of the input is dropped.
  recorder_.onReturn = [](EditBox* box) { box->setText(""); };
  box_->openKeyboard();
  EXPECT_EQ(box_->insertText("안녕\n하세요"), 2);
  EXPECT_FALSE(box_->isEditing());
  EXPECT_EQ(box_->getText(), "");
  EXPECT_EQ(recorder_.calls.back(), "return 안녕");
}

TEST_F(EditBoxTest, PlaceholderShowsOnlyWhileEmptyAndPasswordsAreHidden) {
  EXPECT_TRUE(box_->getPlaceholderLabel()->isVisible());
  EXPECT_FALSE(box_->getTextLabel()->isVisible());
  box_->setText("비밀");
  EXPECT_FALSE(box_->getPlaceholderLabel()->isVisible());
  EXPECT_EQ(box_->getTextLabel()->getString(), "비밀");
  box_->setInputFlag(EditBox::InputFlag::PASSWORD);
  EXPECT_EQ(box_->getTextLabel()->getString(), "\xe2\x80\xa2\xe2\x80\xa2");
  EXPECT_EQ(box_->getText(), "비밀");
  // The background is stretched to the box.
  EXPECT_EQ(box_->getBackground()->getContentSize(), Size(580, 60));
}

TEST_F(EditBoxTest, InputModesFilterCharacters) {
  struct Case {
    EditBox::InputMode mode;
    const char* typed;
    const char* kept;
  } cases[] = {
      {EditBox::InputMode::NUMERIC, "1a2가3", "123"},
      {EditBox::InputMode::DECIMAL, "-1.5x", "-1.5"},
      {EditBox::InputMode::SINGLE_LINE, "a\tb", "ab"},  // control characters never
      {EditBox::InputMode::ANY, "가 b", "가 b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    box_->setText("");
    box_->setInputMode(c.mode);
    box_->openKeyboard();
    box_->insertText(c.typed);
    EXPECT_EQ(box_->getText(), c.kept);
    box_->closeKeyboard();
  }
}

TEST_F(EditBoxTest, CompositionShowsWithoutBeingTypedOrCountedAndTheCaretBlinksWhileEditing) {
  EXPECT_FALSE(box_->getCaret()->isVisible());
  EXPECT_FALSE(EditBox::injectComposition("ㅎ"));  // nothing focused
  box_->openKeyboard();
  EXPECT_TRUE(box_->getCaret()->isVisible());
  box_->insertText("가나다라마바사아자");  // nine of ten
  // A syllable being composed shows after the text, takes no room and tells no delegate.
  recorder_.calls.clear();
  EXPECT_TRUE(EditBox::injectComposition("ㅊ"));
  EXPECT_TRUE(EditBox::injectComposition("차"));
  EXPECT_EQ(box_->getText(), "가나다라마바사아자");
  EXPECT_EQ(box_->getTextLabel()->getString(), "가나다라마바사아자차");
  EXPECT_TRUE(recorder_.calls.empty());
  // Typed, it replaces the composition; the tenth character still fits.
  EXPECT_EQ(box_->insertText("차"), 1);
  EXPECT_EQ(box_->getComposition(), "");
  EXPECT_EQ(box_->getTextLabel()->getString(), "가나다라마바사아자차");
  // The caret sits at the end of the text and blinks on the clock.
  EXPECT_NEAR(box_->getCaret()->getPositionX(),
              box_->getTextLabel()->getBoundingBox().getMaxX() + 1, 0.01);
  app_.advanceSeconds(0.5);
  EXPECT_FALSE(box_->getCaret()->isVisible());
  app_.advanceSeconds(0.5);
  EXPECT_TRUE(box_->getCaret()->isVisible());
  // Ending the edit drops an unfinished composition and hides the caret for good.
  box_->setComposition("ㅋ");
  box_->closeKeyboard();
  EXPECT_EQ(box_->getTextLabel()->getString(), "가나다라마바사아자차");
  box_->setComposition("ㅋ");  // not editing: ignored
  EXPECT_EQ(box_->getComposition(), "");
  app_.advanceSeconds(2);
  EXPECT_FALSE(box_->getCaret()->isVisible());
}

TEST_F(EditBoxTest, LeavingTheSceneEndsEditingAndDropsTheFocus) {
  box_->openKeyboard();
  RefPtr<EditBox> held(box_);
  box_->removeFromParent();
  EXPECT_FALSE(box_->isEditing());
  EXPECT_EQ(EditBox::getFocused(), nullptr);
  EXPECT_FALSE(EditBox::injectText("x"));
}

}  // namespace
}  // namespace engine
