// A table set up directly: seats, hands, pile and draw pile written by the test, with a view
// that records what the core asked of the screen and the wire.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "game/driver.h"
#include "game/game_table.h"

namespace game::testing {

class RecordingView : public TableObserver {
 public:
  std::vector<Report> reports;
  std::vector<std::string> alerts;
  std::vector<float> computerDelays;
  std::vector<int> itemEffects;
  std::vector<int> spent;
  int localTurns = 0, suitChoosers = 0, leaves = 0, eliminatedLocal = 0;
  int winner = -1, experience = -1;

  void reportMove(int seq, int slot, int card, int suit) override {
    Report r;
    r.seq = seq, r.slot = slot, r.card = card, r.suit = suit;
    reports.push_back(r);
  }
  void reportItemUse(int seq, int slot, int item, int card0, int card1, bool isDummy) override {
    Report r;
    r.isItem = true, r.seq = seq, r.slot = slot, r.item = item, r.card0 = card0, r.card1 = card1;
    r.isDummy = isDummy;
    reports.push_back(r);
  }
  void alert(const char* text) override { alerts.emplace_back(text); }
  void scheduleComputer(float s) override { computerDelays.push_back(s); }
  void itemEffect(int, int item) override { itemEffects.push_back(item); }
  void itemSpent(int item) override { spent.push_back(item); }
  void localTurnStarted() override { ++localTurns; }
  void showSuitChooser() override { ++suitChoosers; }
  void leaveRoom() override { ++leaves; }
  void localEliminated() override { ++eliminatedLocal; }
  void gameOver(int w, int exp) override { winner = w, experience = exp; }
};

// seats: one character per slot, 'L' (this client), 'D' (dummy), 'H' (another human), '-'.
class TableTest : public ::testing::Test {
 protected:
  RecordingView view;
  GameTable table{&view};

  TableState& st() { return table.state(); }

  void seat(const char* seats, int myPos, bool team = false, bool items = false) {
    TableState& s = table.state();
    s = TableState{};
    for (int slot = 0; slot < kSlots; ++slot) {
      s.seats[slot].occupied = seats[slot] != '-';
      s.seats[slot].is_dummy = seats[slot] == 'D';
    }
    s.myPos = static_cast<std::int8_t>(myPos);
    s.owner_pos = s.dummy_play_pos = s.dummyPlayPos = static_cast<std::int8_t>(myPos);
    s.is_team = team;
    s.is_item = items;
    s.coin = 10;
    s.is_playing = true;
    table.characterPosition();
  }

  void hand(int pos, const std::vector<int>& cards) {
    Card* h = st().hands[pos];
    for (int i = 0; i < kHandSlots; ++i) h[i] = 0;
    int i = 0;
    for (int c : cards) h[i++] = static_cast<Card>(c);
  }
  void hand(int pos, std::initializer_list<int> cards) { hand(pos, std::vector<int>(cards)); }
  void pile(std::initializer_list<int> cards) {
    for (Card& c : st().pile) c = 0;
    int i = 0;
    for (int c : cards) st().pile[i++] = static_cast<Card>(c);
  }
  // Bottom first: the last card listed is the top.
  void drawPile(std::initializer_list<int> cards) {
    for (Card& c : st().drawPile) c = 0;
    int i = 0;
    for (int c : cards) st().drawPile[i++] = static_cast<Card>(c);
    st().drawPileCount = static_cast<std::int8_t>(i);
  }
  // An item room with a person in slot 0 and a dummy in 1, both holding {30, 31}: `mover`
  // faces an attack of `drawCount` under `top` in `channel`, the dummies having used
  // `dummyUses` items this game. The draw pile holds no two, ace or joker.
  void attackScene(int mover, int top, int drawCount, int channel, int dummyUses) {
    seat("LD--", 0, false, /*items=*/true);
    st().channelIdx = static_cast<std::int8_t>(channel);
    st().dummyItemUses = dummyUses;
    pile({9, top});
    hand(0, {30, 31});
    hand(1, {30, 31});
    drawPile({40, 44, 48, 52, 39, 35, 36});
    st().attackActive = true;
    st().drawCount = drawCount;
    st().turnPos = static_cast<std::int8_t>(mover);
  }

  // Sorts and splits as the pump does before a turn starts.
  void sort() { table.userCardSort(); }

  std::vector<int> handOf(int pos) const {
    std::vector<int> out;
    for (int i = 0; i < kHandSlots && table.state().hands[pos][i] != 0; ++i)
      out.push_back(table.state().hands[pos][i]);
    return out;
  }
  std::vector<int> playableOf(int pos) const {
    const TableState::Split sp = table.state().split(pos);
    return std::vector<int>(sp.playable, sp.playable + sp.playableN);
  }
  const Report& lastReport() const { return view.reports.back(); }
};

}  // namespace game::testing
