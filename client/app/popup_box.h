#pragma once
// The modal message dialog: a box with a text and either one confirm button or a confirm
// and a cancel button, over an invisible full-window blocker that swallows every other touch.
// Whoever creates one adds it where it belongs and picks its tag and drawing order.

#include <string>

#include "engine/layer.h"
#include "engine/menu_item.h"

namespace client {

class PopupBox : public engine::Layer {
 public:
  using Action = engine::MenuItem::Callback;

  static constexpr const char* kSheet = "popup_box_default.plist";
  static constexpr const char* kFont = "fonts/NanumGothicBold.ttf";

  static PopupBox* create();
  bool init() override;

  // Confirm and cancel; cancel always closes the dialog, confirm must close it if it should go.
  void showMessage(const std::string& text, const Action& confirm);
  // One confirm button.
  void showMessageOk(const std::string& text, const Action& confirm);
  // One button that closes the dialog.
  void showMessage(const std::string& text);
  // One button that ends the application.
  void showMessageAndEnd(const std::string& text);

  void noSelect(engine::Ref* sender);
  void close(engine::Ref* sender);
  // Destroys the shared connection and ends the engine.
  void endGame(engine::Ref* sender);

  // Gives the sheet's frames back to the cache.
  void onExit() override;

 private:
  void build(const std::string& text);
  engine::MenuItem* button(const char* normal, const char* selected, const Action& action, float x,
                           float y);
};

}  // namespace client
