#pragma once
// A player who acts through the real screens by touch: it looks at the running scene, finds
// what a person would press in the node tree and touches its position on screen. It waits
// while a loading overlay shows, closes message dialogs with their button, and gives up, with
// a non-zero exit, on a dialog that ends the app or stops the login, or when nothing has
// changed for a minute of game time.
//
// What it does on each screen is a Step registered per Screen; the screens that have none yet
// are where it stops (and the minute runs out).

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "client/app/screens.h"
#include "client/program/settings.h"
#include "engine/types.h"

namespace engine {
class EditBox;
class Node;
class Scene;
}  // namespace engine

namespace client {

class AppDelegate;
class PopupBox;
class ShopScene;

// A card as a person reads it: "♠7", "♦10", "♥A", "흑백 조커", "컬러 조커"; with `codes`
// its number. Anything that is no card (an empty pile) is "-".
std::string cardText(int code, bool codes = false);

class Autopilot {
 public:
  // One look at the running screen: acts (or not) and returns whether it touched something.
  using Step = std::function<bool(Autopilot&)>;

  static constexpr double kIdleLimit = 60;      ///< game seconds without change before giving up
  static constexpr double kActionGap = 0.5;     ///< game seconds between two actions
  static constexpr double kDialogSettle = 0.3;  ///< a dialog is read this long before closing

  struct Options {
    AutopilotMode mode = AutopilotMode::Idle;
    uint32_t seed = 0;
    RoomSpec room;
    int games = 0;
    bool join = false;  ///< join a listed room instead of making one
    int leaveGame = 0;  ///< quits the app in this game (from 1; 0 never) ...
    int leaveMove = 0;  ///< ... once its table has taken this many moves
    bool chat = false;  ///< a line to everybody in each game, and one to the partner
    // Sent to the background in this game (from 1; 0 on the room list, -1 never) ...
    int backgroundGame = -1;
    int backgroundMove = 0;      ///< ... at this move
    std::vector<Purchase> buy;   ///< play items bought in the shop before the first game
    bool addFriends = false;     ///< adds the other people at its table as friends
    bool invite = false;         ///< invites its online friends until the room is full
    bool acceptInvites = false;  ///< waits on the room list for an invitation, accepts it
    bool codes = false;          ///< cards printed as their codes (for scripts), not "♠7"
  };

  static constexpr double kBackgroundTime = 20;  ///< game seconds in the background

  static constexpr double kRefreshGap = 1;    ///< game seconds between two room-list refreshes
  static constexpr double kJoinLimit = 3600;  ///< game seconds of looking for a room to join

  Autopilot(AppDelegate& app, Options options, std::ostream& out);
  ~Autopilot();
  Autopilot(const Autopilot&) = delete;
  Autopilot& operator=(const Autopilot&) = delete;

  void setStep(Screen screen, Step step);
  // The step registered for the screen (empty when none), so a new one can wrap it.
  Step step(Screen screen) const { return steps_[static_cast<int>(screen)]; }
  // Looks at every frame from now on.
  void start();
  void stop();

  // One look, with the game time passed since the last one.
  void frame(double dt);

  // Set once it gave up (1) or finished its games (0).
  std::optional<int> exitCode() const { return exitCode_; }
  // Ends the application with that code, after printing the line when there is one.
  void finish(int code, const std::string& line = "");

  // ---- What steps use ------------------------------------------------------------------------
  const Options& options() const { return options_; }
  AppDelegate& app() { return app_; }
  std::ostream& out() { return out_; }
  std::mt19937& random() { return random_; }
  double now() const { return now_; }  ///< game seconds since start
  // What sends the app to the background (the host's call); it comes back on its own.
  void setBackgroundHook(std::function<void()> hook) { toBackground_ = std::move(hook); }
  // Once per run: false when there is no hook or it was used already.
  bool toBackground();
  // Counts as a change of the screen for the idle limit.
  void keepAlive() { lastChange_ = now_; }
  // Touches the middle of a node as it is on screen (a touch began and ended there).
  void touch(const engine::Node* node);
  void touchAt(const engine::Vec2& world);
  // The first node of the running scene, in drawing order, that is visible with all its
  // ancestors and matches.
  engine::Node* find(const std::function<bool(const engine::Node*)>& pred) const;
  // A visible sprite showing that picture (a menu item's picture is found through it).
  engine::Node* findPicture(const std::string& file) const;
  bool touchPicture(const std::string& file);
  // Touches the box, replaces its text by typing, and leaves it focused; false when the touch
  // took the screen away first.
  bool typeInto(engine::EditBox* box, const std::string& text);
  // A fresh nickname: 10 characters, unlikely to be taken.
  std::string newNickname();
  // Until the screen changes, a dialog is a refusal of `what` and ends the run with 1.
  void endOnDialog(const std::string& what) { refusalEnds_ = what; }
  // Result boards seen so far; the table counts them, the room list stops on them.
  int results() const { return results_; }
  void countResult() { ++results_; }
  bool gamesDone() const { return options_.games > 0 && results_ >= options_.games; }

 private:
  void look(engine::Scene* scene);
  bool handleDialog(engine::Scene* scene, PopupBox* dialog, double now);

  AppDelegate& app_;
  Options options_;
  std::ostream& out_;
  std::mt19937 random_;
  Step steps_[kScreenCount];
  std::optional<int> exitCode_;
  bool started_ = false;
  int results_ = 0;
  std::string refusalEnds_;  ///< set while a request whose refusal ends the run is pending
  std::function<void()> toBackground_;
  bool wentToBackground_ = false;

  double now_ = 0;         ///< game time since start
  double lastChange_ = 0;  ///< when the look of the screen last changed
  double lastAction_ = -kActionGap;
  double dialogSince_ = -1;               ///< when the dialog on screen was first seen
  const engine::Scene* scene_ = nullptr;  ///< the running scene at the last look (not owned)
  std::string signature_;                 ///< what the last look saw, to notice changes
};

// The lobby's steps: the nickname on the profile scene, the start button on the main board,
// the lowest open channel, and a room made as the options say with the channel's lowest fee,
// or, to join, the first listed room that is waiting and has a seat to take.
void addLobbySteps(Autopilot& pilot);
// Touches the shop's cell of the item on the tab on show; false when it is not listed there.
bool touchShopCell(Autopilot& pilot, ShopScene& shop, int itemSeq);
// The table's steps: the moves of the mode, the printed game, and leaving after the last game.
void addTableSteps(Autopilot& pilot);

}  // namespace client
