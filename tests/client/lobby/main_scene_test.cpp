/*
 * Drives the main board on a headless app and checks what it shows, what it sends and where its
 * buttons lead. A test fills the session, launches the board through open(), then taps pictures or
 * posts the events that a server reply would raise. It reads the outcome back from the node tree,
 * the scene stack, the popups and the sent messages. Session values have to be in place before the
 * launch, because the attendance popup, the reminder and the notice are decided when the board is
 * created. The ranking belongs to each entry instead: coming back sends a new request, and the
 * next reply replaces what was drawn.
 */
#include "client/lobby/main_scene.h"

#include "client/app/popup_box.h"
#include "client/app/preference_keys.h"
#include "client/lobby/level_coin.h"
#include "client/model/ranking.h"
#include "client/net/custom_events.h"
#include "engine/audio_engine.h"
#include "engine/ui/scroll_view.h"
#include "tests/client/app/screen_fixture.h"

namespace {

class MainSceneTest : public ScreenFixture {
 protected:
  // The board as the first scene after `prepare` has set the session up.
  MainScene* open(const std::function<void(Session&)>& prepare = {},
                  engine::Size frame = {800, 480}) {
    // The callback runs as part of the launch, so the session is filled before the board reads it.
    // The defaults come first, which lets `prepare` overwrite them. Character 3 is why the tests
    // look for the picture c_3.png.
    launch(
        Screen::Main,
        [&](AppDelegate& app) {
          app.setScreenFactory(Screen::Main, MainScene::createScene);
          app.session().user->nickname = "player";
          app.session().user->char_seq = 3;
          if (prepare) prepare(app.session());
        },
        frame);
    return dynamic_cast<MainScene*>(mainLayer());
  }
  // Leaves the board for another screen and comes back, as the player does.
  void leaveAndReturn() {
    // Each scene change gets its own frame, so the board really leaves and enters again. The board
    // stays on the stack below the help screen and is not created anew, which is what separates
    // entry behaviour from creation behaviour in these tests.
    director()->pushScene(app_->createScreen(Screen::Help));
    host_.step();
    director()->popScene();
    host_.step();
  }
  // Coins rise with the index: p1 has 1234 and p5 has 6170. The poorest player comes first, so a
  // board that sorted by coin instead of keeping the reply's order would fail. All the amounts
  // have four digits, which exercises the thousands separator.
  static RankingList rows(int n) {
    RankingList list;
    for (int i = 0; i < n; ++i) {
      auto r = std::make_shared<Ranking>();
      r->nickname = "p" + std::to_string(i + 1);
      r->coin = 1234 * (i + 1);
      list.push_back(r);
    }
    return list;
  }
  // Null until a ranking reply has been handled in the current entry.
  engine::Node* board() { return mainLayer()->getChildByTag(MainScene::kRankingBoardTag); }
  // The board's labels as "text@x,y".
  std::vector<std::string> boardRows() {
    // An absent board and a cleared one both give an empty list, so a test that cares about the
    // difference has to check board() as well.
    std::vector<std::string> out;
    if (!board()) return out;
    for (engine::Node* n : board()->getChildren()) {
      auto* l = dynamic_cast<engine::Label*>(n);
      out.push_back(l->getString() + "@" + std::to_string(static_cast<int>(l->getPositionX())) +
                    "," + std::to_string(static_cast<int>(l->getPositionY())));
    }
    return out;
  }
};

TEST_F(MainSceneTest, AttendanceReminderAndNoticeShowOnceAtCreation) {
  const std::string attendance = "< 출석 이벤트 >\n입장권 50개를 받았습니다.";
  const std::string reminder =
      "매일 출석 이벤트로 입장권 50개를 드립니다. 매일 출석하여 입장권을 받으세요.";
  struct Row {
    const char* name;
    int32_t freeCharge;
    bool lowTicket;
    std::string notice;
    std::vector<std::string> popups;
  };
  const Row table[] = {
      {"nothing to say", 0, false, "", {}},
      {"attendance", 50, false, "", {attendance}},
      {"attendance wins over the reminder", 50, true, "", {attendance}},
      {"reminder", 0, true, "", {reminder}},
      {"notice and attendance, notice last", 50, false, "점검 안내", {attendance, "점검 안내"}},
      {"reminder and notice", 0, true, "점검 안내", {reminder, "점검 안내"}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    // Each row launches the app again, so nothing consumed by the previous row carries over.
    open([&](Session& s) {
      s.user->free_charge = row.freeCharge;
      s.lowTicketNotice = row.lowTicket;
      s.notice = row.notice;
    });
    EXPECT_EQ(popupTexts(), row.popups);
    EXPECT_EQ(app_->session().user->free_charge, 0);
    EXPECT_EQ(app_->session().notice, "");
    // The reminder flag is consumed only when the reminder is shown.
    EXPECT_EQ(app_->session().lowTicketNotice, row.lowTicket && row.freeCharge > 0);
    // The popups are left open, so a second showing on return would raise this count. In the row
    // where attendance wins, the reminder flag is still set at this point, and coming back must
    // not act on it either.
    const std::size_t shown = popupTexts().size();
    leaveAndReturn();
    EXPECT_EQ(popupTexts().size(), shown);
  }
}

TEST_F(MainSceneTest, StripShowsOnlyOwnedLuckAndPlayItems) {
  // Six items go in and three come out: only flags 1 and 4 with a count above zero are shown. The
  // item with flag 3 is dropped like the one with flag 2. The strip keeps the order of myItems, so
  // item 21 stands before item 3.
  MainScene* scene = open([](Session& s) {
    auto add = [&](int flag, int seq, int count) {
      auto it = std::make_shared<MyItem>();
      it->item_flag = flag;
      it->item_seq = seq;
      it->item_count = count;
      s.myItems.push_back(it);
    };
    add(1, 1, 2);
    add(2, 10, 1);  // not a luck or play item
    add(4, 20, 0);  // none left
    add(4, 21, 5);
    add(3, 15, 1);
    add(1, 3, 12);
  });
  engine::Node* strip = scene->itemsView()->getContainer();
  std::vector<std::string> pictures;
  for (engine::Node* n : strip->getChildren()) {
    // Count labels and item pictures share one container. The half scale picks the item pictures
    // out from any other sprites there.
    if (auto* label = dynamic_cast<engine::Label*>(n)) {
      pictures.push_back(label->getString() + "@" +
                         std::to_string(static_cast<int>(label->getPositionX())));
    } else if (auto* s = dynamic_cast<engine::Sprite*>(n); s && s->getScale() == 0.5f) {
      pictures.push_back(s->getTexture()->getName() + "@" +
                         std::to_string(static_cast<int>(s->getPositionX())));
    }
  }
  // Picture n stands at 40 + 80n and its count 22 to the right, so the third pair is at 200 and
  // 222.
  EXPECT_EQ(pictures, (std::vector<std::string>{"item_1.png@40", "2@62", "item_21.png@120", "5@142",
                                                "item_3.png@200", "12@222"}));
  // 40 + 80n + 160 for n shown items.
  EXPECT_FLOAT_EQ(scene->itemsView()->getContentSize().width, 440);
}

TEST_F(MainSceneTest, RankingBoardIsDrawnOncePerEntry) {
  open();
  // Entering the board sends the request by itself. The count travels as a string, not as a
  // number.
  EXPECT_EQ(sent(), std::vector<std::string>{"6001 {\"cnt\":\"5\"}"});
  RankingList five = rows(5);
  post(events::kMenuRanking, &five);
  // Names start at x 440 and coins at 750. Rows step down by 32 from 310, so the fifth is at 310 -
  // 4 * 32 = 182.
  EXPECT_EQ(boardRows(), (std::vector<std::string>{
                             "1. p1@440,310", "1,234@750,310", "2. p2@440,278", "2,468@750,278",
                             "3. p3@440,246", "3,702@750,246", "4. p4@440,214", "4,936@750,214",
                             "5. p5@440,182", "6,170@750,182"}));
  RankingList two = rows(2);
  post(events::kMenuRanking, &two);  // a second reply before the next entry draws nothing
  // Five rows of two labels each are still there; the shorter list neither replaced them nor added
  // to them.
  EXPECT_EQ(boardRows().size(), 10u);

  leaveAndReturn();
  // One request for the first entry and one for the return. The return also allows the board to be
  // drawn once more.
  EXPECT_EQ(sent().size(), 2u);
  post(events::kMenuRanking, nullptr);  // the server refused: the board is cleared
  ASSERT_NE(board(), nullptr);
  EXPECT_TRUE(boardRows().empty());
}

// The popup is there from creation and the board only arrives with the reply, so the order in
// which they were added would not put the popup on top.
TEST_F(MainSceneTest, AttendancePopupIsDrawnOverTheRankingBoard) {
  open([](Session& s) { s.user->free_charge = 50; });
  RankingList five = rows(5);
  post(events::kMenuRanking, &five);
  host_.step();
  const auto& drawn = host_.lastFrameDrawn();
  // Gives the position in the frame's draw order of the first node that is `root` or lies below
  // it, found by walking up the parents. If nothing of it was drawn, the result is the number of
  // drawn nodes.
  auto firstOf = [&](const engine::Node* root) {
    for (std::size_t i = 0; i < drawn.size(); ++i)
      for (const engine::Node* n = drawn[i].node; n; n = n->getParent())
        if (n == root) return i;
    return drawn.size();
  };
  const engine::Node* popup = nullptr;
  for (engine::Node* child : mainLayer()->getChildren())
    if (dynamic_cast<PopupBox*>(child)) popup = child;
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(board(), nullptr);
  // The last match wins here, so this ends as the position of the board's topmost drawn node. The
  // popup's first node has to come after it.
  std::size_t lastRow = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i)
    for (const engine::Node* n = drawn[i].node; n; n = n->getParent())
      if (n == board()) lastRow = i;
  EXPECT_LT(lastRow, firstOf(popup));
}

TEST_F(MainSceneTest, LateRankingReplyAfterLeavingDrawsNothing) {
  open();
  director()->pushScene(app_->createScreen(Screen::Help));
  host_.step();
  RankingList five = rows(5);
  // The reply arrives while the help screen is running, so the board must neither draw it now nor
  // keep it for the return.
  post(events::kMenuRanking, &five);
  director()->popScene();
  // Set before the frame that brings the board back, since that entry is what would send the
  // request. The one message counted below is from the first entry.
  net_->connected = false;  // and no request on the way back without a connection
  host_.step();
  EXPECT_EQ(board(), nullptr);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(MainSceneTest, WideScreenShiftsTheBoardBy39AndTheButtonsBy26) {
  struct Row {
    engine::Size frame;
    float x;
  };
  for (Row row : {Row{{800, 480}, 0}, Row{{1920, 1080}, 26}}) {
    SCOPED_TRACE(row.x);
    open({}, row.frame);
    // The two shifts differ: 26 for the buttons gives 26 * 1.5 = 39 for everything on the ranking
    // board.
    const float wide = row.x * 1.5f;
    EXPECT_EQ(findPicture("mainboard_bg_0.png") != nullptr, row.x == 0);
    EXPECT_EQ(findPicture("mainboard_bg_hd.png") != nullptr, row.x != 0);
    EXPECT_EQ(findPicture("mainboard_rankboard.png")->getPosition(), engine::Vec2(wide + 408, 136));
    // The picture is only the image inside its button, so the position to compare is that of its
    // parent.
    EXPECT_EQ(findPicture("mainboard_more.png")->getParent()->getPosition(),
              engine::Vec2(wide + 655, 340));
    // The help button stays at the left edge on both screens, as does the header checked below.
    EXPECT_EQ(findPicture("mainboard_help.png")->getParent()->getPosition(), engine::Vec2(0, 480));
    EXPECT_EQ(findPicture("mainboard_start_0.png")->getParent()->getPosition(),
              engine::Vec2(row.x + 108, 67));
    EXPECT_EQ(findPicture("mainboard_sound_on.png")->getParent()->getPosition(),
              engine::Vec2(row.x + 776, 67));
    EXPECT_EQ(findPicture("c_3.png")->getParent()->getPosition(), engine::Vec2(row.x + 95, 309));
    EXPECT_EQ(findLabel("player")->getPosition(), engine::Vec2(row.x + 268, 279));
    auto* scene = dynamic_cast<MainScene*>(mainLayer());
    EXPECT_EQ(scene->header()->getPosition(), engine::Vec2(76, 400));
    // The item strip does not move by the extra space but grows by it, from 374 to 400.
    EXPECT_FLOAT_EQ(scene->itemsView()->getViewSize().width, row.x + 374);
    RankingList one = rows(1);
    post(events::kMenuRanking, &one);
    // On the wide screen the first name is at 39 + 440 = 479.
    EXPECT_EQ(boardRows().front(),
              "1. p1@" + std::to_string(static_cast<int>(wide + 440)) + ",310");
  }
}

TEST_F(MainSceneTest, SoundTogglesKeepThePreferenceAndVolume) {
  engine::Preferences::getInstance()->setBoolForKey(prefs::kSound, false);  // read at launch
  open();
  auto* audio = engine::AudioEngine::getInstance();
  auto* prefs = engine::Preferences::getInstance();
  EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 0);
  // The two sound buttons are separate nodes and both always exist; one is visible at a time, and
  // it shows the current state.
  EXPECT_TRUE(findPicture("mainboard_sound_off.png")->getParent()->isVisible());
  EXPECT_FALSE(findPicture("mainboard_sound_on.png")->getParent()->isVisible());

  tapPicture("mainboard_sound_off.png");
  EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 1);
  EXPECT_TRUE(app_->session().soundOn);
  // The default passed here is the opposite of the expected value, so a preference that was never
  // written fails the check. The same holds for the default of true after switching off.
  EXPECT_TRUE(prefs->getBoolForKey(prefs::kSound, false));
  EXPECT_FALSE(findPicture("mainboard_sound_off.png")->getParent()->isVisible());

  tapPicture("mainboard_sound_on.png");
  EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 0);
  EXPECT_FALSE(app_->session().soundOn);
  EXPECT_FALSE(prefs->getBoolForKey(prefs::kSound, true));
  EXPECT_TRUE(findPicture("mainboard_sound_off.png")->getParent()->isVisible());
}

TEST_F(MainSceneTest, EveryButtonLeadsToItsScreen) {
  struct Row {
    const char* picture;
    Screen screen;
  };
  const Row table[] = {
      {"mainboard_more.png", Screen::Ranking},
      {"mainboard_help.png", Screen::Help},
      {"mainboard_start_0.png", Screen::Channels},
      {"mainboard_shop_0.png", Screen::Shop},
      {"c_3.png", Screen::Profile},
      {"mainboard_name_bg.png", Screen::Profile},
      {"btn_friends.png", Screen::Friends},
  };
  open();
  const int root = running()->getTag();
  for (const Row& row : table) {
    SCOPED_TRACE(row.picture);
    // Set again before every tap, so that the shop row can show that opening the shop clears it.
    engine::Preferences::getInstance()->setBoolForKey(prefs::kLevelShop, true);
    tapPicture(row.picture);
    host_.step();
    EXPECT_EQ(stack(), (std::vector<int>{root, markerTag(row.screen)}));
    if (row.screen == Screen::Shop) {
      EXPECT_FALSE(engine::Preferences::getInstance()->getBoolForKey(prefs::kLevelShop));
    }
    // The next picture can only be found with the board running again.
    director()->popScene();
    host_.step();
  }
  tapPicture("katok.png");
  // This button calls the activity and pushes no scene, so the board remains alone on the stack.
  EXPECT_EQ(activity_->kakaoLinks, 1);
  EXPECT_EQ(stack().size(), 1u);
}

TEST_F(MainSceneTest, JoiningPopsToTheBoardAndPushesTheTable) {
  open();
  const int root = running()->getTag();
  director()->pushScene(app_->createScreen(Screen::Channels));
  host_.step();
  // The room list takes the place of the channels, so a single scene lies above the board, as in
  // real play.
  director()->replaceScene(app_->createScreen(Screen::Rooms));
  host_.step();
  int ads = 0;
  director()->getEventDispatcher()->addCustomEventListener(events::kShowAd,
                                                           [&](engine::EventCustom*) { ++ads; });

  // Any code other than 0 is a refusal; the board hears it below the room list and leaves the
  // stack alone.
  int32_t refused = 12;
  post(events::kJoinRoom, &refused);
  host_.step();
  EXPECT_EQ(stack(), (std::vector<int>{root, markerTag(Screen::Rooms)}));

  int32_t ok = 0;
  post(events::kJoinRoom, &ok);
  host_.step();
  EXPECT_EQ(stack(), (std::vector<int>{root, markerTag(Screen::Table)}));
  // The listener added above belongs to the test, yet it no longer hears the event. Joining
  // therefore removes the listeners for adverts, including those the board did not add.
  post(events::kShowAd);
  EXPECT_EQ(ads, 0);
}

TEST_F(MainSceneTest, ChangedNicknameIsShownOnTheNextEntry) {
  open();
  leaveAndReturn();
  EXPECT_NE(findLabel("player"), nullptr);
  app_->session().user->nickname = "renamed";
  app_->session().user->char_seq = 9;
  // The changed session is announced through this preference. The next entry redraws the name and
  // picture and then clears it.
  engine::Preferences::getInstance()->setBoolForKey(prefs::kChangeNickname, true);
  leaveAndReturn();
  EXPECT_NE(findLabel("renamed"), nullptr);
  ASSERT_NE(findPicture("c_9.png"), nullptr);
  // The old picture has to be gone, not merely covered by the new one.
  EXPECT_EQ(findPicture("c_3.png"), nullptr);
  EXPECT_FALSE(engine::Preferences::getInstance()->getBoolForKey(prefs::kChangeNickname));
}

TEST_F(MainSceneTest, BackKeyAsksBeforeQuitting) {
  open();
  expectExitConfirmation();
}

}  // namespace
