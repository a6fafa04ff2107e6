#pragma once
// The lobby's home: the player's character and nickname, the level header, the owned luck and
// play items, a top-5 ticket ranking, and the way to every other lobby screen, each pushed on
// top of this one. It stays at the root of the stack while the player is logged in, and owns
// the one listener that takes the player to the card table after any successful join.

#include "client/app/screens.h"
#include "engine/event_listener.h"
#include "engine/layer.h"
#include "engine/ref.h"
#include "engine/ui/scroll_view.h"

namespace engine {
class EventCustom;
class Label;
class MenuItem;
class MenuItemSprite;
class Scene;
}  // namespace engine

namespace client {

class AppDelegate;
class LevelCoin;

class MainScene : public engine::Layer, public engine::ScrollViewDelegate {
 public:
  static constexpr int kRankingBoardTag = 500;
  static constexpr int kRankingRows = 5;

  static engine::Scene* createScene();
  static MainScene* create();
  ~MainScene() override;
  bool init() override;
  void onEnter() override;
  void onExit() override;

  // Rebuilds the owned-item strip.
  void drawMyItems();

  void rankCallback(engine::Ref* sender);
  void helpCallback(engine::Ref* sender);
  void playCallback(engine::Ref* sender);
  void shopCallback(engine::Ref* sender);
  void kakaoLinkCallback(engine::Ref* sender);
  void soundCallback0(engine::Ref* sender);
  void soundCallback1(engine::Ref* sender);
  void editCallback(engine::Ref* sender);
  void friendCallback(engine::Ref* sender);
  void gameExit(engine::Ref* sender);

  void scrollViewDidScroll(engine::ScrollView*) override {}
  void scrollViewDidZoom(engine::ScrollView*) override {}

  engine::ScrollView* itemsView() const { return itemsView_; }
  LevelCoin* header() const { return header_; }

 private:
  void buildScreen();
  void showReminders();
  void drawRanking(engine::EventCustom* event);
  void joinedRoom(engine::EventCustom* event);
  void onBackKey();
  // Turns the effects on or off, remembered in the preferences.
  void setSound(bool on);
  // Shows the item that turns the sound the other way.
  void showSound(bool on);
  void push(Screen screen);

  AppDelegate* app_ = nullptr;
  engine::MenuItem* soundOff_ = nullptr;
  engine::MenuItem* soundOn_ = nullptr;
  engine::Label* nickname_ = nullptr;
  engine::MenuItemSprite* character_ = nullptr;
  LevelCoin* header_ = nullptr;
  engine::ScrollView* itemsView_ = nullptr;
  engine::Node* items_ = nullptr;
  bool reminderPending_ = false;  ///< the daily-attendance reminder is due on the first entry
  // Held so that the scene can drop it when it goes: the listener calls back into it.
  engine::RefPtr<engine::EventListenerCustom> joinListener_;
};

}  // namespace client
