/*
 * Runs one table scene against a scripted server: the session is filled with a room, the scene is
 * opened, and server events are pushed through the fake connection's dispatcher. The app's
 * outgoing calls pile up as text in that connection, where a test filters them by prefix. A
 * separate driver can play out the same seats and deck without any scene, giving the expected
 * moves in the same textual form. The two sides agree only because both derive a user's number as
 * 100 plus the slot.
 */
#pragma once
// A table scene in a headless app over a fake connection, with rooms seated from a string,
// room events posted as the connection posts them and the moves it sends read back.

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/app_delegate.h"
#include "client/app/screen_tags.h"
#include "client/model/room.h"
#include "client/net/custom_events.h"
#include "client/table/game_play_scene.h"
#include "client/table/table_chat.h"
#include "client/table/table_invite.h"
#include "client/table/table_items.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/headless/headless_app.h"
#include "engine/layer.h"
#include "engine/menu_item.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/particle_system.h"
#include "engine/ui/sprite.h"
#include "engine/ui/table_view.h"
#include "engine/ui/texture.h"
#include "game/driver.h"
#include "game/game_record.h"
#include "game/shuffle.h"
#include "protocol/messages.h"
#include "protocol/schema.h"
#include "tests/client/app/fakes.h"

using namespace client;
using engine::Vec2;

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time from sharing one
    // file.
    prefsPath_ = std::filesystem::temp_directory_path() /
                 ("cardhall-table-prefs-" + std::to_string(::getpid()) + ".json");
    // A file left by an earlier process with the same id would leak its settings into this test;
    // removing a missing file is not an error.
    std::filesystem::remove(prefsPath_);
    engine::Preferences::getInstance()->setFilePath(prefsPath_.string());
    app_ = std::make_unique<AppDelegate>(std::make_unique<FakeActivity>());
    // A fatal failure here leaves SetUp at once and gtest skips the test body, so net_ is still
    // null when TearDown runs.
    ASSERT_TRUE(host_.launch(*app_));
    host_.step();
    net_ = FakeNetwork::create();
    app_->setNetwork(net_);
    app_->setScreenFactory(Screen::Table, [] { return GamePlayScene::createScene(); });
    session().currentChannelIdx = 1;
    session().user->coin = 1000;
  }
  void TearDown() override {
    app_->setNetwork(nullptr);
    host_.step();
    std::filesystem::remove(prefsPath_);
  }

  Session& session() { return app_->session(); }

  // A room from a seat string: 'L' the local player, 'D' a dummy, 'H' a person elsewhere.
  void seat(const std::string& seats, int myPos, int dummyPlayPos, bool team = false) {
    RoomPtr room = Room::create();
    room->coin = 10;
    room->is_team = team;
    room->owner_pos = myPos;
    room->dummy_play_pos = dummyPlayPos;
    for (int slot = 0; slot < Room::kSlots; ++slot) {
      if (seats[slot] == '-') continue;
      UserPtr u = User::create();
      u->user_seq = 100 + slot;
      u->nickname = "p" + std::to_string(slot);
      u->is_dummy = seats[slot] == 'D';
      room->users[slot] = u;
      room->dummy_count += u->is_dummy;
      ++room->user_count;
    }
    session().currentRoom = room;
    session().myPos = myPos;
  }

  GamePlayScene* open() {
    engine::Scene* scene = app_->createScreen(Screen::Table);
    engine::Director::getInstance()->replaceScene(scene);
    host_.step();
    return scene->getChildByTag<GamePlayScene>(screen::kMainLayerTag);
  }

  void post(const char* name, void* data) {
    net_->getEventDispatcher()->dispatchCustomEvent(name, data);
  }
  // The ticket count is the session's coins less 10, the room's stake set in seat(), so 1000
  // becomes 990. Both payloads are locals passed by address, so handlers must read them before the
  // dispatch returns.
  void startGame(const game::Deck& deck) {
    int tickets = session().user->coin - 10;
    post(events::kGameStart, &tickets);
    rapidjson::Document cards;
    cards.SetArray();
    for (game::Card c : deck) cards.PushBack(static_cast<int>(c), cards.GetAllocator());
    post(events::kGetCards, &cards);
  }
  void hit(int seq, int slot, int card, int suit) {
    rapidjson::Document move;
    move.SetArray();
    for (int v : {seq, slot, card, suit}) move.PushBack(v, move.GetAllocator());
    post(events::kHitCard, &move);
  }
  // Searching backwards from position 0 can match only at the start of a call. End a message id
  // with a space, or "send 1" also matches "send 12".
  std::vector<std::string> sent(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : net_->calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  // A reported move and the hash of the server's replica just before it, which the mover's
  // client must send along.
  struct Played : game::Report {
    std::uint64_t hashBefore = 0;
  };
  static std::string moveText(const Played& r) {
    const std::string hash = game::record::hashText(r.hashBefore);
    if (r.isItem) {
      protocol::msg::UseItemRequest m;
      m.is_dummy = r.isDummy;
      m.user_seq = static_cast<std::uint32_t>(100 + r.slot);
      m.pos = r.slot;
      m.item_seq = r.item;
      m.card0 = r.card0;
      m.card1 = r.card1;
      m.hit_seq = r.seq;
      m.hash = hash;
      return "send " + std::to_string(m.kId) + " " + protocol::schema::encode(m);
    }
    return "send " + std::to_string(protocol::msg::HitCardRequest::kId) + " " +
           protocol::schema::encode(
               protocol::msg::HitCardRequest{{r.seq, r.slot, r.card, r.suit}, hash});
  }

  // The driver's game for the same seats and deck: every move reported, and the winner.
  static std::vector<Played> driverGame(const std::string& seats, int winPos,
                                        const game::Deck& deck, int* winner, bool items = false,
                                        bool team = false) {
    game::RoomSetup room;
    room.items = items;
    room.team = team;
    for (int i = 0; i < 4; ++i) room.seats[i] = seats[i];
    room.winPos = winPos;
    game::ClientDriver driver;
    std::vector<game::Report> reports;
    // Attached before start so that no report is missed.
    driver.keepReports(&reports);
    std::string error;
    EXPECT_TRUE(driver.start(room, deck.data(), &error)) << error;
    EXPECT_EQ(driver.run(2000), game::ClientDriver::Outcome::Won);
    *winner = driver.result().winner;
    // The driver has already finished, so a fresh replica replays the reports to recover each
    // intermediate state.
    game::Replica replica;
    EXPECT_TRUE(replica.start(room, deck.data(), &error)) << error;
    std::vector<Played> played;
    for (const game::Report& r : reports) {
      // The hash must be taken before apply, which moves the replica on to the next state.
      played.push_back({r, replica.table().state().hash()});
      EXPECT_EQ(replica.apply(r), game::MoveError::Ok);
    }
    return played;
  }

  void back() {
    host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    host_.step();
  }

  // Frames of 100 ms: every timer of the table is a multiple of it.
  static constexpr float kFrame = 0.1f;
  // The default limit is 40000 frames of 0.1 s, or 4000 s of game time. A table that is already
  // over runs no frame.
  bool runUntilOver(GamePlayScene* table, int maxFrames = 40000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (table->scoreBoardShown()) return true;
      host_.step(kFrame);
    }
    // Checks once more, since the last step may have ended the game.
    return table->scoreBoardShown();
  }

  engine::headless::HeadlessApp host_;
  std::unique_ptr<AppDelegate> app_;
  FakeNetwork* net_ = nullptr;

 private:
  std::filesystem::path prefsPath_;
};
