#pragma once
// The card table: one room's game on screen. The scene owns the rules core's table and is its
// observer; every move it makes (a touch, a time-out, the computer player on the dummies'
// client) or receives from the server enters through GameTable::enter, so no rule lives here.
// What the scene adds is the screen (sprites laid out after every animation run), the clock
// (the 0.1 s countDown, the computer player's delay) and the wire (reports and room events).
//
// Card sprites are made once: the face of code c has tag c and its back tag c + 1000, both
// children of this layer; an unused one waits at (0, 1000).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/layer.h"
#include "engine/types.h"
#include "game/game_table.h"
#include "game/table_observer.h"

namespace engine {
class EventListenerCustom;
class Label;
class Menu;
class MenuItem;
class Scene;
class Sprite;
}  // namespace engine

namespace client {

class Room;
class TableChat;
class TableInvite;
class TableItems;

class GamePlayScene : public engine::Layer, private game::TableObserver {
 public:
  // Tags the table's touchable and watched nodes carry.
  static constexpr int kButtonMenuTag = 50000;
  static constexpr int kReadyFingerTag = 50001;
  static constexpr int kCharacterLayerTag = 50002;
  static constexpr int kTurnMarkerTag = 50003;
  static constexpr int kReadyButton = 200;
  static constexpr int kStartButton = 201;
  static constexpr int kCancelButton = 202;
  static constexpr int kExitButton = 203;
  static constexpr int kItemButton = 208;
  static constexpr int kInviteButton = 209;
  static constexpr int kBackTagOffset = 1000;
  static constexpr int kCharacterTagBase = 650;   // + position
  static constexpr int kCountLabelTagBase = 510;  // + position
  static constexpr int kStatusTagBase = 800;      // + slot
  static constexpr int kLevelUpTag = 7777;
  static constexpr int kAlertTag = 514;
  static constexpr int kWinParticleZ = 9999;  ///< the winner's particles, over everything
  static constexpr float kOffscreenY = 1000;
  static constexpr float kCardMoveSeconds = 0.15f;
  static constexpr float kTurnSeconds = 5.0f;
  static constexpr float kTick = 0.1f;
  // The local hand's rows, moved from the layout's y 100 and -10 just enough that the blocked
  // row's corners (rank and suit) clear the chat bar (40 high) and the playable row still
  // covers none of them: the layout's rows sat under the bar.
  static constexpr float kBlockedRowY = -10 + 34;
  static constexpr float kPlayableRowY = 100 + 22;
  static constexpr float kRaisedRowY = kPlayableRowY + 18;  // its top meets the stack's foot

  static engine::Scene* createScene();
  static GamePlayScene* create();
  ~GamePlayScene() override;

  bool init() override;
  void onEnter() override;
  void onExit() override;

  const game::GameTable& table() const { return table_; }
  game::GameTable& table() { return table_; }

  // Seats from the room: positions, seat decorations, team badges.
  void characterPosition();
  // Lays out the stack, every hand and the pending-attack badge from the last hand sort.
  void layoutHands();
  void playTurnEffectView();
  void showReadyFinger();
  void countDown(float dt);
  void backKey();

  engine::Node* card(int code) const;  // face sprite
  engine::Node* back(int code) const;  // back sprite
  engine::Node* penaltyBadge() const { return penaltyBadge_; }
  engine::Label* penaltyLabel() const { return penaltyLabel_; }
  engine::Label* timerLabel() const { return timerLabel_; }
  engine::Label* coinLabel() const { return coinLabel_; }
  engine::Sprite* timerBar() const { return timerBar_; }
  engine::MenuItem* deckButton() const { return deckButton_; }
  engine::Node* button(int tag) const;
  float turnTimer() const { return turnTimer_; }
  bool scoreBoardShown() const;
  TableChat* chat() const { return chat_; }
  TableInvite* invite() const { return invite_; }
  void showInviteLayer();
  void hideInviteLayer();
  engine::Node* scoreBoard() const { return scoreBoardLayer_; }
  engine::Node* suitChooser() const { return colorLayer_; }

  // The local player's items (rooms with items only).
  TableItems* items() const { return items_.get(); }
  engine::Node* itemPanel() const { return itemPanel_; }
  engine::Node* itemBoard() const { return itemBoard_; }
  void itemUpdate();
  void showItemSelectBoard();
  void hideItemSelectBoard();
  void selectItemUse(int item);
  // A short message over the table for a second; a new one replaces it.
  void showAlert(const std::string& text);
  void closeAlert();

  // A table that only watches: its moves all come from outside (a replayed game log, as
  // arrivals), so no turn timer acts, no computer player moves and no touch or button plays.
  void setWatchOnly(bool on) { watchOnly_ = on; }
  // Animations jump to their end and are left unfinished for the caller to end at once with
  // table().settle() (fast-forwarding a replay).
  void setAnimationsSkipped(bool on) { skipAnimations_ = on; }

 private:
  GamePlayScene() = default;

  void buildLayers();
  void createObject();
  void registerListeners();
  void removeListeners();
  // The room's seats, flags and slots into the core's table.
  void loadRoom();

  // Room events.
  void onGameExit();
  void onJoinRoomPers();
  void onGameExitPers(int slot);
  void onGameReady(int slot);
  void onGameStart(int tickets);
  void onGetCards(const void* cards);
  void onHitCard(const void* move);
  void onUseItem(const void* use);
  void onLevelUp(int userSeq);
  void onChatting(const void* line);
  void startIfAllReady();

  void buttonCallback(int tag);
  bool touchBegan(const engine::Vec2& point);
  void leaveRoom() override;  // also the core's automatic leave
  // The room buttons, unless a game runs that the local player is still in.
  void showRoomMenu();
  // The 54 cards face down on the deck: by code, or in the deal's order.
  void stackCards(const game::Card* order);
  void closeScoreBoard();
  // One step of the ticket counter toward its new value; reschedules itself.
  void coinChangeEffect();
  void startCoinEffect(int shown, int delta, int stepsPerSecond);

  // TableObserver
  void playEffect(const game::EffectInfo& e) override;
  void playSuitEffect(int suit, float scale) override;
  void turnStarted(int position) override;
  void localTurnStarted() override;
  void showSuitChooser() override;
  void hideSuitChooser() override;
  void scheduleComputer(float seconds) override;
  void restartTurnTimer() override;
  void directionChanged(bool forward) override;
  void showSuitOverlay(int suit) override;
  void hideSuitOverlay() override;
  void cardOffscreen(int code) override;
  void handsSorted() override;
  void localEliminated() override;
  void gameOver(int winnerSlot, int experience) override;
  void reportMove(int seq, int slot, int card, int suit) override;
  void reportItemUse(int seq, int slot, int item, int card0, int card1, bool isDummy) override;
  void itemEffect(int slot, int item) override;
  void alert(const char* text) override;
  void itemSpent(int item) override;
  bool wantsLog() const override { return true; }
  bool wantsHashBeforeMove() const override { return true; }
  void log(const char* line) override;

  float x() const { return xOffset_; }

  game::GameTable table_{this};
  float xOffset_ = 0;
  float turnTimer_ = -1;
  float cancelButtonTimer_ = 0;
  float scoreBoardTimer_ = 0;
  int cardZOrder_ = 1000;
  int coinShown_ = 0;
  int coinDelta_ = 0;
  float coinStepDelay_ = 0;
  engine::Vec2 deckPos_, pilePos_;

  engine::Node* characterLayer_ = nullptr;
  engine::Node* itemPanel_ = nullptr;
  engine::Node* itemBoard_ = nullptr;
  engine::Node* scoreBoardLayer_ = nullptr;
  engine::Node* effectLayer_ = nullptr;
  engine::Node* colorLayer_ = nullptr;
  engine::Sprite* deckFinger_ = nullptr;
  engine::Sprite* readyFinger_ = nullptr;
  engine::Node* penaltyBadge_ = nullptr;
  engine::Label* penaltyLabel_ = nullptr;
  engine::Label* timerLabel_ = nullptr;
  engine::Sprite* timerBarSource_ = nullptr;
  engine::Sprite* timerBar_ = nullptr;
  engine::Label* coinLabel_ = nullptr;
  engine::Sprite* turnMarker_ = nullptr;
  engine::Sprite* arrowLeft_ = nullptr;
  engine::Sprite* arrowRight_ = nullptr;
  engine::Sprite* suitOverlay_ = nullptr;
  engine::Menu* buttonMenu_ = nullptr;
  engine::MenuItem* deckButton_ = nullptr;
  engine::Sprite* suitSprites_[4] = {};
  TableChat* chat_ = nullptr;
  TableInvite* invite_ = nullptr;
  engine::EventListenerCustom* listeners_[11] = {};
  bool listening_ = false;
  bool watchOnly_ = false;
  bool skipAnimations_ = false;
  std::unique_ptr<TableItems> items_;
};

}  // namespace client
