#pragma once
// The friend list: every friend with his online state and tickets, and a delete button on
// each row. Friends are added at the card table; this screen only lists and deletes. The list
// is asked for once, at creation, and the table is built when the first non-empty list arrives.

#include <sys/types.h>

#include "client/model/friend.h"
#include "engine/layer.h"
#include "engine/ui/table_view.h"

namespace engine {
class EventListenerCustom;
class Scene;
}  // namespace engine

namespace client {

class Loading;

class FriendScene : public engine::Layer,
                    public engine::TableViewDataSource,
                    public engine::TableViewDelegate {
 public:
  static constexpr int kNameTag = 3;
  static constexpr int kDeleteMenuTag = 5;
  static constexpr int kDeleteItemTagBase = 1000;  ///< + the row
  static constexpr const char* kEmptyText =
      "등록된 친구가 없습니다.\n게임 중에 친구를 등록할 수 있습니다.";

  static engine::Scene* createScene();
  static FriendScene* create();
  bool init() override;
  void onEnter() override;
  void onExit() override;

  void close();
  void deleteCallback(engine::Ref* sender);

  // ---- Table view ---------------------------------------------------------------------------
  engine::Size cellSizeForTable(engine::TableView* table) override;
  engine::TableViewCell* tableCellAtIndex(engine::TableView* table, ssize_t idx) override;
  ssize_t numberOfCellsInTableView(engine::TableView* table) override;

  const FriendList& friends() const { return friends_; }

 private:
  void friendListArrived(const FriendList* list);
  void deleteAnswered(const char* data);
  void fillCell(engine::TableViewCell* cell, ssize_t idx);

  Loading* loading_ = nullptr;          ///< a child; shown while a request runs
  FriendList friends_;                  ///< in reply order
  engine::TableView* table_ = nullptr;  ///< a child; only once a non-empty list came
  ssize_t pendingDelete_ = -1;          ///< row whose delete request is outstanding
  engine::EventListenerCustom* listListener_ = nullptr;
  engine::EventListenerCustom* deleteListener_ = nullptr;
};

}  // namespace client
