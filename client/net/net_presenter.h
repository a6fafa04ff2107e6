#pragma once
// How the connection's messages reach the player: dialogs over the running scene and the
// loading overlay. The application implements it (client/app/popup_presenter.h); the
// connection only says what to show, never how, so it builds below the screens.

#include <functional>
#include <string>

namespace client {

class NetPresenter {
 public:
  using Action = std::function<void()>;

  virtual ~NetPresenter() = default;

  // A dialog the player cannot get past: its only button ends the application. While one
  // is up, a second fatal dialog and every later dialog are not shown.
  virtual void showFatal(const std::string& text) = 0;
  // A message with one button that closes it; hides the loading overlay first.
  virtual void showMessage(const std::string& text) = 0;
  // One button that runs `confirm` and leaves the dialog up; replaces an open dialog.
  virtual void showNotice(const std::string& text, Action confirm) = 0;
  // Confirm and cancel; confirm runs `accept` and closes the dialog. Replaces an open one.
  virtual void showQuestion(const std::string& text, Action accept) = 0;
  // Hides the running scene's loading overlay, if it has one.
  virtual void hideLoading() = 0;
};

}  // namespace client
