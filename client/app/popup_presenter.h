#pragma once
// The connection's dialogs as the player sees them: PopupBoxes over the running scene with
// tag 32767 and drawing order 32767, and the loading overlay hidden before a message.
// A fatal dialog is held, not looked up by tag, so the once-only guard finds the very
// dialog it guards whatever else is open, and no later dialog removes or covers it.

#include <functional>

#include "client/net/net_presenter.h"
#include "engine/ref.h"

namespace client {

class PopupBox;

class PopupPresenter : public NetPresenter {
 public:
  void showFatal(const std::string& text) override;
  void showMessage(const std::string& text) override;
  void showNotice(const std::string& text, Action confirm) override;
  void showQuestion(const std::string& text, Action accept) override;
  void hideLoading() override;

  // A fatal dialog is on the running scene.
  bool fatalShowing() const;

 private:
  // Removes the running scene's open dialogs with the dialog tag, except a fatal one.
  void removeDialogs();
  // Opens a dialog `fill` builds in place of the open ones; nothing while a fatal one is up.
  void replaceDialog(const std::function<void(PopupBox*)>& fill);

  engine::RefPtr<engine::Ref> fatal_;
};

}  // namespace client
