/*
 * Drives the profile screen through its two uses: changing an existing nickname and character, and
 * registering for the first time. open() picks the use by the nickname it is given, then tests
 * type into the box, touch a character cell and tap OK. That sends message 1002, and the server's
 * answer is played by posting the kChangeNickname event with "1" for success or "0" for refusal.
 * The user record in the session changes only on that success, so the tests compare it before and
 * after.
 */
#include "client/social/profile_scene.h"

#include "client/app/preference_keys.h"
#include "client/net/custom_events.h"
#include "engine/ui/edit_box.h"
#include "tests/client/app/screen_fixture.h"

namespace {

class ProfileSceneTest : public ScreenFixture {
 protected:
  // The player as the server knows him; an empty nickname makes a first registration, which
  // the intro opens in its place, while a change is pushed over the main board.
  ProfileScene* open(const std::string& nickname, int charSeq = 4) {
    // Both launches need the real profile factory, the second because the main board pushes the
    // screen later.
    auto registerScreens = [](AppDelegate& app) {
      app.setScreenFactory(Screen::Profile, ProfileScene::createScene);
    };
    if (nickname.empty()) {
      launch(Screen::Profile, registerScreens);
      // The record exists once the app is launched, but by then a profile screen has already been
      // made. Replacing it with a new one lets the screen read this char_seq and keeps the stack
      // at one scene.
      app_->session().user->char_seq = charSeq;
      director()->replaceScene(app_->createScreen(Screen::Profile));
    } else {
      launch(Screen::Main, registerScreens);
      // The record is filled before createScreen(), so the box and the selection start from it.
      app_->session().user->nickname = nickname;
      app_->session().user->char_seq = charSeq;
      director()->pushScene(app_->createScreen(Screen::Profile));
    }
    host_.step();
    return dynamic_cast<ProfileScene*>(mainLayer());
  }
  // Taps the box and types as the player does.
  void type(ProfileScene* scene, const std::string& text, int backspaces = 0) {
    host_.tapNode(scene->nicknameBox());
    host_.step();
    for (int i = 0; i < backspaces; ++i) engine::EditBox::injectBackspace();
    engine::EditBox::injectText(text);
  }
  void touchCell(int index) {
    const float x = static_cast<float>(app_->session().xOffset);
    // Cells are 147 wide and start at x + 46; the tap lands 70 to the right and 75 up from a
    // cell's corner. Cell 2 on a normal screen is touched at x = 46 + 294 + 70 = 410.
    host_.tap(engine::Vec2(x + 46 + 147 * index + 70, 94 + 75));
    host_.step();
  }
  bool loadingShown(ProfileScene* scene) {
    engine::Node* overlay = scene->getChildByTag(screen::kLoadingTag);
    return overlay && overlay->isVisible();
  }
};

TEST_F(ProfileSceneTest, SaveSendsWhatChanged) {
  struct Row {
    const char* name;
    int backspaces;
    const char* typed;
    int cell;  // -1: keep the character
    std::vector<std::string> sent;
    std::vector<std::string> popups;
  };
  // An empty nickname in the message means it is unchanged, while char_seq is sent even when it
  // stays 4. What counts is the text at the time of saving, so retyping the same name is no
  // change. An empty box is stopped on the client with a popup.
  const Row rows[] = {
      {"empty text asks for a nickname", 3, "", -1, {}, {"닉네임을 입력하세요."}},
      {"same nickname, new character", 0, "", 3, {"1002 {\"nickname\":\"\",\"char_seq\":3}"}, {}},
      {"new nickname", 3, "새이름", -1, {"1002 {\"nickname\":\"새이름\",\"char_seq\":4}"}, {}},
      {"retyped to the same text", 1, "C", -1, {"1002 {\"nickname\":\"\",\"char_seq\":4}"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProfileScene* scene = open("ABC");
    ASSERT_NE(scene, nullptr);
    // A row without backspaces or text leaves the box untouched, which covers saving without ever
    // opening the editor.
    if (row.backspaces || *row.typed) type(scene, row.typed, row.backspaces);
    if (row.cell >= 0) touchCell(row.cell);
    tapPicture("btn_ok.png");
    EXPECT_EQ(sent(), row.sent);
    EXPECT_EQ(popupTexts(), row.popups);
    EXPECT_EQ(loadingShown(scene), !row.sent.empty());
  }
}

TEST_F(ProfileSceneTest, TheEleventhCharacterCannotBeTyped) {
  ProfileScene* scene = open("A");
  // The backspace removes "A", then eleven characters are injected and ten stay. The limit counts
  // characters, not bytes: in UTF-8 these ten take 30 bytes.
  type(scene, "가나다라마바사아자차카", 1);
  EXPECT_EQ(scene->nicknameBox()->getText(), "가나다라마바사아자차");
  // The return key does not save.
  engine::EditBox::injectReturn();
  host_.step();
  EXPECT_TRUE(sent().empty());
}

TEST_F(ProfileSceneTest, TouchingACellSelectsItsCharacter) {
  ProfileScene* scene = open("ABC", 4);
  EXPECT_EQ(scene->selectedCharacter(), 4);
  ASSERT_NE(findPicture("c_4.png"), nullptr);
  touchCell(2);
  EXPECT_EQ(scene->selectedCharacter(), 2);
  // The large picture (drawn first, outside the table) now shows character 2.
  EXPECT_EQ(dynamic_cast<engine::Sprite*>(findPicture("c_2.png"))->getPosition(),
            engine::Vec2(105, 315));
}

TEST_F(ProfileSceneTest, RefusalKeepsTheRecordAndTheScreen) {
  ProfileScene* scene = open("ABC", 4);
  type(scene, "XYZ", 3);
  touchCell(1);
  tapPicture("btn_ok.png");
  ASSERT_TRUE(loadingShown(scene));
  // The refusal must leave the session record and the main board's flag alone, though the screen
  // already holds the new text and character. The player stays on the screen and can try again.
  postText(events::kChangeNickname, "0");
  host_.step();
  EXPECT_FALSE(loadingShown(scene));
  EXPECT_EQ(app_->session().user->nickname, "ABC");
  EXPECT_EQ(app_->session().user->char_seq, 4);
  EXPECT_EQ(stack().size(), 2u);
  EXPECT_FALSE(engine::Preferences::getInstance()->getBoolForKey(prefs::kChangeNickname));
}

TEST_F(ProfileSceneTest, ChangeIsStoredForTheMainBoard) {
  ProfileScene* scene = open("ABC", 4);
  type(scene, "XYZ", 3);
  touchCell(1);
  tapPicture("btn_ok.png");
  postText(events::kChangeNickname, "1");
  host_.step();
  // Name and character are copied to the record together, and the flag tells the main board that
  // they changed. The screen stays open after success; leaving is up to the player.
  EXPECT_EQ(app_->session().user->nickname, "XYZ");
  EXPECT_EQ(app_->session().user->char_seq, 1);
  EXPECT_TRUE(engine::Preferences::getInstance()->getBoolForKey(prefs::kChangeNickname));
  EXPECT_EQ(popupTexts(), std::vector<std::string>{"등록되었습니다."});
  EXPECT_EQ(stack().size(), 2u);
}

TEST_F(ProfileSceneTest, ChangeModeLeavesByHomeOrBack) {
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "back key" : "home button");
    open("ABC");
    if (byKey) {
      host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
      host_.step();
    } else {
      tapPicture("button_home.png");
    }
    host_.step();
    EXPECT_EQ(stack(), std::vector<int>{markerTag(Screen::Main)});
    // The listener has to go with the screen, or a late answer would call into one that no longer
    // exists.
    EXPECT_FALSE(director()->getEventDispatcher()->hasEventListener(events::kChangeNickname));
  }
}

TEST_F(ProfileSceneTest, FirstRegistrationHasNoWayOutButRegistering) {
  ProfileScene* scene = open("");
  ASSERT_TRUE(scene->isFirstRegistration());
  EXPECT_EQ(findPicture("button_home.png"), nullptr);
  // There is no scene beneath a first registration, so the back key must do nothing.
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
  host_.step();
  EXPECT_EQ(stack().size(), 1u);
  EXPECT_EQ(mainLayer(), scene);

  type(scene, "새친구");
  tapPicture("btn_ok.png");
  EXPECT_EQ(sent(), std::vector<std::string>{"1002 {\"nickname\":\"새친구\",\"char_seq\":4}"});
  postText(events::kChangeNickname, "1");
  host_.step();
  // Here success does lead on: the main board replaces the screen, leaving one scene on the stack.
  // The change flag stays unset, as no earlier board is waiting to be told.
  EXPECT_EQ(stack(), std::vector<int>{markerTag(Screen::Main)});
  EXPECT_EQ(app_->session().user->nickname, "새친구");
  EXPECT_FALSE(engine::Preferences::getInstance()->getBoolForKey(prefs::kChangeNickname));
}

}  // namespace
