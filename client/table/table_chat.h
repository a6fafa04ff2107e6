#pragma once
// The table's chat: a bar along the bottom edge with the last line received, and a window with
// the history and an edit box. In a team room a toggle sends a line only to the partner across
// the table. Lines reach the history only when the server hands them back ("chatting"), so what
// the player sees is what everybody was sent.

#include <string>
#include <vector>

#include "client/model/chat_data.h"
#include "engine/layer.h"
#include "engine/ui/edit_box.h"
#include "engine/ui/table_view.h"

namespace engine {
class Label;
class LayerColor;
class MenuItemLabel;
}  // namespace engine

namespace client {

class TableChat : public engine::Node,
                  private engine::EditBoxDelegate,
                  private engine::TableViewDataSource,
                  private engine::TableViewDelegate {
 public:
  static constexpr int kMaxLength = 30;
  static constexpr int kHistoryTag = 2;
  static constexpr int kSpeakerTag = 200;
  static constexpr int kTextTag = 201;

  // xOffset: the shared offset of wide screens; team: the room is a team room.
  static TableChat* create(float xOffset, bool team);

  // A "chatting" event: {"nickname", "chatting"}.
  void received(const std::string& nickname, const std::string& text);
  // What the edit box's done key does: the line goes to everybody or to the partner.
  void send();

  void open();
  void close();
  void toggleTeam();

  engine::LayerColor* bar() const { return bar_; }
  engine::LayerColor* window() const { return window_; }
  engine::EditBox* editBox() const { return edit_; }
  engine::TableView* history() const { return history_; }
  engine::Node* openButton() const { return openButton_; }
  engine::MenuItemLabel* teamToggle() const { return team_; }
  engine::Label* lastNick() const { return lastNick_; }
  engine::Label* lastLine() const { return lastLine_; }
  bool toAll() const { return toAll_; }
  const std::vector<ChatDataPtr>& lines() const { return lines_; }

 private:
  TableChat() = default;
  bool build(float xOffset, bool team);

  void editBoxReturn(engine::EditBox* box) override;
  engine::Size cellSizeForTable(engine::TableView*) override { return engine::Size(800, 30); }
  engine::TableViewCell* tableCellAtIndex(engine::TableView* table, ssize_t idx) override;
  ssize_t numberOfCellsInTableView(engine::TableView*) override {
    return static_cast<ssize_t>(lines_.size());
  }

  engine::LayerColor* bar_ = nullptr;
  engine::LayerColor* window_ = nullptr;
  engine::EditBox* edit_ = nullptr;
  engine::TableView* history_ = nullptr;
  engine::Node* openButton_ = nullptr;
  engine::MenuItemLabel* team_ = nullptr;
  engine::Label* lastNick_ = nullptr;
  engine::Label* lastLine_ = nullptr;
  std::vector<ChatDataPtr> lines_;  // newest first
  bool toAll_ = true;
};

}  // namespace client
