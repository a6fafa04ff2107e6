#pragma once
// The invitation window: the player's friends who are online and may be called to this table.
// The list is asked for afresh at every opening, and each friend may be invited once per
// opening (the friend's is_login is reused as the invited mark, as the list arrives unmarked).

#include <functional>

#include "client/model/friend.h"
#include "engine/layer.h"
#include "engine/ui/table_view.h"

namespace client {

class TableInvite : public engine::Layer,
                    private engine::TableViewDataSource,
                    private engine::TableViewDelegate {
 public:
  static constexpr int kTableTag = 3;
  static constexpr int kNameTag = 200;
  static constexpr int kStatusTag = 201;

  static TableInvite* create();

  // Shows the window and asks the server for the friends online in this channel's band.
  void show();
  void hide();
  // A "login_friend_list" event: the friends, or null on failure.
  void friendsArrived(const FriendList* friends);
  // What touching a cell does.
  void invite(std::size_t index);

  // What the close button does; the table restores its buttons there.
  std::function<void()> onClose;

  engine::TableView* list() const { return table_; }
  const FriendList& friends() const { return friends_; }

 private:
  TableInvite() = default;
  bool init() override;

  engine::Size cellSizeForTable(engine::TableView*) override { return engine::Size(536, 40); }
  engine::TableViewCell* tableCellAtIndex(engine::TableView* table, ssize_t idx) override;
  ssize_t numberOfCellsInTableView(engine::TableView*) override {
    return static_cast<ssize_t>(friends_.size());
  }
  void tableCellTouched(engine::TableView*, engine::TableViewCell* cell) override;

  engine::TableView* table_ = nullptr;
  FriendList friends_;
};

}  // namespace client
