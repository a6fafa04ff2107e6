#pragma once
// The channel choice: eleven channel cards in a horizontal table, pushed by the main board.
// A card above the player's level shows a lock and offers the level shop; an open one is
// remembered in the session and the scene replaces itself with the room list.

#include <sys/types.h>

#include "client/lobby/channel.h"
#include "engine/layer.h"
#include "engine/ui/table_view.h"

namespace engine {
class Ref;
class Scene;
}  // namespace engine

namespace client {

class AppDelegate;
class LevelCoin;

class ChannelScene : public engine::Layer,
                     public engine::TableViewDataSource,
                     public engine::TableViewDelegate {
 public:
  // Child tags of a channel card.
  static constexpr int kCardTag = 1;
  static constexpr int kLockTag = 2;
  static constexpr int kLevelTextTag = 3;
  static constexpr float kCellWidth = 223;
  static constexpr float kCellHeight = 255;
  static constexpr const char* kLowLevelText = "레벨이 낮습니다. 레벨을 구매하시겠습니까?";

  static engine::Scene* createScene();
  static ChannelScene* create();
  bool init() override;
  void onEnter() override;
  void onExit() override;

  void exitCallback(engine::Ref* sender);
  // The low-level dialog's confirm: closes it and opens the shop on its level tab.
  void moveShop(engine::Ref* sender);

  // ---- Table view ------------------------------------------------------------------------
  engine::Size cellSizeForTable(engine::TableView* table) override;
  engine::TableViewCell* tableCellAtIndex(engine::TableView* table, ssize_t idx) override;
  ssize_t numberOfCellsInTableView(engine::TableView* table) override;
  void tableCellTouched(engine::TableView* table, engine::TableViewCell* cell) override;

  const ChannelList& channels() const { return channels_; }

 private:
  AppDelegate* app_ = nullptr;
  LevelCoin* header_ = nullptr;
  ChannelList channels_;  ///< rebuilt from the player's level on every entry
  engine::TableView* table_ = nullptr;
};

}  // namespace client
