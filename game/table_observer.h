// What the rules core asks of whoever shows the table. The scene implements it with sprites,
// sounds and messages; the simulator, the server's replica and the tests pass an observer
// that records or ignores. Every call is made synchronously from inside a core operation;
// none may call back into the core before it returns (start animations and timers, finish
// them later).
#pragma once

namespace game {

struct EffectInfo;

class TableObserver {
 public:
  virtual ~TableObserver() = default;

  // --- animations: call GameTable::effectFinished() when each one has ended, in order ---
  virtual void playEffect(const EffectInfo&) {}  // a card move (kinds 400, 401, 403)
  virtual void playSuitEffect(int /*suit*/, float /*scale*/) {}  // the named suit's picture

  // --- turn and timers (the caller owns the clock) ---
  virtual void turnStarted(int /*position*/) {}  // move the turn marker
  virtual void localTurnStarted() {}             // my_turn.wav; start the 5 s move timer
  virtual void showSuitChooser() {}              // start the 5 s suit timer
  virtual void hideSuitChooser() {}
  virtual void scheduleComputer(float /*seconds*/) {}  // then call computerAI(turnPos)
  virtual void restartTurnTimer() {}                   // an item of the local player: 5 s again

  // --- screen state ---
  virtual void directionChanged(bool /*forward*/) {}
  virtual void showSuitOverlay(int /*suit*/) {}
  virtual void hideSuitOverlay() {}
  virtual void cardOffscreen(int /*code*/) {}  // a card left play or went under the pile
  virtual void handsSorted() {}                // lay the hands out, write the counts
  virtual void localEliminated() {}            // show the exit button again
  virtual void gameOver(int /*winnerSlot*/, int /*experience*/) {}  // open the result board
  virtual void alert(const char* /*text*/) {}

  // --- items: call GameTable::itemUseEffectDone() when an effect of 15-18, 21-23 ends ---
  virtual void itemEffect(int /*slot*/, int /*item*/) {}
  virtual void itemSpent(int /*item*/) {}  // the local player's item left its slot

  // --- the wire ---
  virtual void reportMove(int /*seq*/, int /*slot*/, int /*card*/, int /*suit*/) {}  // 3003
  virtual void reportItemUse(int /*seq*/, int /*slot*/, int /*item*/, int /*card0*/, int /*card1*/,
                             bool /*isDummy*/) {}  // 3004
  virtual void leaveRoom() {}                      // 2005
  // An observer that sends the moves it is told of, with the table's hash before each
  // (GameTable::hashBeforeOwnMove); only its table pays for the hash.
  virtual bool wantsHashBeforeMove() const { return false; }

  // Diagnostic lines ("nextturn:%d %d", ...); formatted only for an observer that wants them.
  virtual bool wantsLog() const { return false; }
  virtual void log(const char* /*line*/) {}
};

}  // namespace game
