/*
 * Turns the connection's requests into PopupBoxes on whichever scene is running, and drops a
 * request when there is none. A fatal dialog blocks each later one while it is up. Plain messages
 * are added over open dialogs, while notices and questions go through replaceDialog(), which
 * clears the old ones first.
 */
#include "client/app/popup_presenter.h"

#include <vector>

#include "client/app/loading.h"
#include "client/app/popup_box.h"
#include "client/app/screen_tags.h"
#include "engine/director.h"
#include "engine/scene.h"

namespace client {

namespace {

engine::Scene* runningScene() { return engine::Director::getInstance()->getRunningScene(); }

void addDialog(engine::Scene* scene, PopupBox* popup) {
  popup->setTag(screen::kDialogTag);
  scene->addChild(popup, screen::kDialogZ);
}

}  // namespace

// The held reference keeps the dialog object alive after it has left its scene, so a non-null
// pointer proves nothing. Only a parent equal to the running scene counts as showing.
bool PopupPresenter::fatalShowing() const {
  engine::Scene* scene = runningScene();
  auto* popup = static_cast<PopupBox*>(fatal_.get());
  return scene && popup && popup->getParent() == scene;
}

void PopupPresenter::removeDialogs() {
  engine::Scene* scene = runningScene();
  if (!scene) return;
  // Collected first, because removing a child changes the list being walked.
  std::vector<engine::Node*> doomed;
  for (engine::Node* child : scene->getChildren()) {
    if (child->getTag() == screen::kDialogTag && child != fatal_.get()) doomed.push_back(child);
  }
  for (engine::Node* child : doomed) child->removeFromParentAndCleanup(true);
}

void PopupPresenter::showFatal(const std::string& text) {
  engine::Scene* scene = runningScene();
  // An error and the close that follows it would otherwise stack two fatal dialogs.
  if (!scene || fatalShowing()) return;
  PopupBox* popup = PopupBox::create();
  popup->showMessageAndEnd(text);
  addDialog(scene, popup);
  fatal_ = popup;
}

void PopupPresenter::showMessage(const std::string& text) {
  hideLoading();
  engine::Scene* scene = runningScene();
  if (!scene || fatalShowing()) return;
  PopupBox* popup = PopupBox::create();
  popup->showMessage(text);
  addDialog(scene, popup);
}

// Runs fill at most once and before returning, which is why callers can capture by reference and
// move their action out.
void PopupPresenter::replaceDialog(const std::function<void(PopupBox*)>& fill) {
  engine::Scene* scene = runningScene();
  if (!scene || fatalShowing()) return;
  removeDialogs();
  PopupBox* popup = PopupBox::create();
  fill(popup);
  addDialog(scene, popup);
}

// The confirm action does not close the notice; the dialog stays until something else removes it.
void PopupPresenter::showNotice(const std::string& text, Action confirm) {
  replaceDialog([&](PopupBox* popup) {
    popup->showMessageOk(text, [confirm = std::move(confirm)](engine::Ref*) { confirm(); });
  });
}

void PopupPresenter::showQuestion(const std::string& text, Action accept) {
  replaceDialog([&](PopupBox* popup) {
    // The popup is captured as a plain pointer: a counted one, stored in the dialog's own button,
    // would keep the dialog alive forever.
    popup->showMessage(text, [popup, accept = std::move(accept)](engine::Ref*) {
      // Held for the call: the accept may end in a scene change that drops the dialog.
      engine::RefPtr<PopupBox> keep(popup);
      accept();
      popup->close(nullptr);
    });
  });
}

void PopupPresenter::hideLoading() { Loading::hideInRunningScene(); }

}  // namespace client
