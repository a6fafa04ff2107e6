#pragma once
// Nickname and character: the first registration of a new account (no way out but
// registering, then on to the main board) or a change pushed from the main board. The
// server decides whether a nickname is acceptable; its refusals come as error texts.

#include <string>

#include "engine/layer.h"
#include "engine/ref.h"
#include "engine/ui/edit_box.h"
#include "engine/ui/table_view.h"

namespace engine {
class EventCustom;
class Scene;
class Sprite;
}  // namespace engine

namespace client {

class AppDelegate;
class Loading;

class ProfileScene : public engine::Layer,
                     public engine::TableViewDataSource,
                     public engine::TableViewDelegate,
                     public engine::EditBoxDelegate {
 public:
  static constexpr int kCharacters = 46;
  static constexpr int kMaxNickname = 10;  ///< characters, not bytes
  static constexpr int kCellPictureTag = 99;

  static engine::Scene* createScene();
  static ProfileScene* create();
  bool init() override;
  void onEnter() override;
  void onExit() override;

  void save(engine::Ref* sender);
  void close(engine::Ref* sender);

  bool isFirstRegistration() const { return firstRegistration_; }
  int selectedCharacter() const { return selected_; }
  engine::EditBox* nicknameBox() const { return editBox_; }

  // Table view.
  engine::Size cellSizeForTable(engine::TableView* table) override;
  engine::TableViewCell* tableCellAtIndex(engine::TableView* table, ssize_t idx) override;
  ssize_t numberOfCellsInTableView(engine::TableView* table) override;
  void tableCellTouched(engine::TableView* table, engine::TableViewCell* cell) override;

  // Edit box: diagnostics only; the return key does not save.
  void editBoxEditingDidBegin(engine::EditBox* box) override;
  void editBoxEditingDidEnd(engine::EditBox* box) override;
  void editBoxTextChanged(engine::EditBox* box, const std::string& text) override;
  void editBoxReturn(engine::EditBox* box) override;

 private:
  void registered(engine::EventCustom* event);
  void onBackKey();

  AppDelegate* app_ = nullptr;
  engine::RefPtr<Loading> loading_;
  engine::EditBox* editBox_ = nullptr;
  engine::Sprite* character_ = nullptr;
  bool firstRegistration_ = false;
  int selected_ = 0;
};

}  // namespace client
