#include "client/program/autopilot.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>

#include "client/app/app_delegate.h"
#include "client/app/popup_box.h"
#include "client/app/screen_tags.h"
#include "client/program/composition.h"
#include "engine/director.h"
#include "engine/menu.h"
#include "engine/menu_item.h"
#include "engine/ref.h"
#include "engine/scene.h"
#include "engine/ui/edit_box.h"
#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
#include "engine/ui/texture.h"

namespace client {

using namespace engine;

namespace {

constexpr const char* kPoller = "autopilot";

bool visibleInTree(const Node* node) {
  for (const Node* n = node; n; n = n->getParent()) {
    if (!n->isVisible()) return false;
  }
  return true;
}

std::string dialogText(const PopupBox* box) {
  for (const Node* child : box->getChildren()) {
    if (auto* label = dynamic_cast<const Label*>(child)) return label->getString();
  }
  return "";
}

// The dialog's buttons, confirm first: the items of its menus but the full-window blocker.
std::vector<MenuItem*> dialogButtons(const PopupBox* box) {
  std::vector<MenuItem*> items;
  for (Node* child : box->getChildren()) {
    auto* menu = dynamic_cast<Menu*>(child);
    if (!menu || menu->getLocalZOrder() == 0) continue;
    for (Node* n : menu->getChildren()) {
      if (auto* item = dynamic_cast<MenuItem*>(n)) items.push_back(item);
    }
  }
  return items;
}

// The newest visible dialog over the scene or inside its main layer.
PopupBox* topDialog(Scene* scene) {
  PopupBox* top = nullptr;
  auto scan = [&](Node* parent) {
    if (!parent) return;
    for (Node* child : parent->getChildren()) {
      if (auto* box = dynamic_cast<PopupBox*>(child); box && box->isVisible()) top = box;
    }
  };
  scan(scene->getChildByTag(screen::kMainLayerTag));
  scan(scene);
  return top;
}

bool loadingShown(Scene* scene) {
  Node* layer = scene->getChildByTag(screen::kMainLayerTag);
  Node* overlay = layer ? layer->getChildByTag(screen::kLoadingTag) : nullptr;
  return overlay && visibleInTree(overlay);
}

}  // namespace

Autopilot::Autopilot(AppDelegate& app, Options options, std::ostream& out)
    : app_(app), options_(options), out_(out) {
  uint32_t seed = options_.seed;
  if (options_.mode != AutopilotMode::Random) {
    // Nicknames must differ between runs and between clients on one machine.
    seed = static_cast<uint32_t>(std::random_device{}()) ^ static_cast<uint32_t>(::getpid()) ^
           static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  random_.seed(seed);
}

Autopilot::~Autopilot() { stop(); }

void Autopilot::setStep(Screen screen, Step step) {
  steps_[static_cast<int>(screen)] = std::move(step);
}

void Autopilot::start() {
  started_ = true;
  Director::getInstance()->addFramePoller(
      kPoller, [this] { frame(Director::getInstance()->getDeltaTime()); });
}

void Autopilot::stop() {
  if (!started_) return;
  started_ = false;
  Director::getInstance()->removeFramePoller(kPoller);
}

void Autopilot::finish(int code, const std::string& line) {
  if (exitCode_) return;
  exitCode_ = code;
  if (!line.empty()) out_ << line << std::endl;
  stop();
  Director::getInstance()->end();
}

void Autopilot::frame(double dt) {
  if (exitCode_) return;
  now_ += dt;
  Scene* scene = Director::getInstance()->getRunningScene();
  if (!scene) return;
  look(scene);
}

void Autopilot::look(Scene* scene) {
  if (scene != scene_) {
    scene_ = scene;
    if (std::optional<Screen> s = screenOf(scene))
      out_ << "screen: " << screenName(*s) << std::endl;
  }

  // Anything on screen that moves on (another scene, a dialog, a text, a node) is a change.
  std::string signature = std::to_string(reinterpret_cast<uintptr_t>(scene));
  int nodes = 0;
  scene->forEachInDrawingOrder(
      [&](Node* n) {
        ++nodes;
        if (auto* label = dynamic_cast<Label*>(n)) signature += "|" + label->getString();
      },
      false);
  signature += "#" + std::to_string(nodes);
  if (signature != signature_) {
    signature_ = std::move(signature);
    lastChange_ = now_;
  } else if (now_ - lastChange_ > kIdleLimit) {
    const std::optional<Screen> where = screenOf(scene);
    return finish(1, std::string("autopilot: nothing changed for 60 s on ") +
                         (where ? screenName(*where) : "a screen it has no step for"));
  }

  if (PopupBox* dialog = topDialog(scene)) {
    handleDialog(scene, dialog, now_);
    return;
  }
  dialogSince_ = -1;
  if (loadingShown(scene)) return;
  if (now_ - lastAction_ < kActionGap) return;
  std::optional<Screen> screen = screenOf(scene);
  if (!screen) return;
  const Step& step = steps_[static_cast<int>(*screen)];
  if (step && step(*this)) lastAction_ = now_;
}

bool Autopilot::handleDialog(Scene* scene, PopupBox* dialog, double now) {
  const std::string text = dialogText(dialog);
  // A dialog whose button ends the app, or any dialog during the login, is the end of the road.
  if (app_.presenter().fatalShowing() || screenOf(scene) == Screen::Intro) {
    finish(1, "autopilot: stopped by \"" + text + "\"");
    return true;
  }
  if (dialogSince_ < 0) dialogSince_ = now;
  if (now - dialogSince_ < kDialogSettle) return false;
  std::vector<MenuItem*> buttons = dialogButtons(dialog);
  if (buttons.empty()) return false;
  std::string oneLine = text;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  out_ << "dialog: " << oneLine << std::endl;
  // One button closes a message; of two, the second declines (it always just closes).
  touch(buttons.back());
  dialogSince_ = -1;
  lastAction_ = now;
  return true;
}

void Autopilot::touchAt(const Vec2& world) {
  Director* director = Director::getInstance();
  director->handleTouch(EventTouch::EventCode::BEGAN, world);
  director->handleTouch(EventTouch::EventCode::ENDED, world);
}

void Autopilot::touch(const Node* node) {
  if (!node) return;
  const Size& size = node->getContentSize();
  touchAt(node->convertToWorldSpace(Vec2(size.width / 2, size.height / 2)));
}

Node* Autopilot::find(const std::function<bool(const Node*)>& pred) const {
  Scene* scene = Director::getInstance()->getRunningScene();
  if (!scene) return nullptr;
  Node* found = nullptr;
  scene->forEachInDrawingOrder(
      [&](Node* n) {
        if (!found && pred(n) && visibleInTree(n)) found = n;
      },
      true);
  return found;
}

Node* Autopilot::findPicture(const std::string& file) const {
  return find([&](const Node* n) {
    auto* s = dynamic_cast<const Sprite*>(n);
    return s && s->getTexture() && s->getTexture()->getName() == file;
  });
}

bool Autopilot::touchPicture(const std::string& file) {
  Node* picture = findPicture(file);
  if (!picture) return false;
  touch(picture);
  return true;
}

bool Autopilot::typeInto(EditBox* box, const std::string& text) {
  // A touch applies a scene change that was pending, which may take the box away.
  RefPtr<EditBox> hold(box);
  touch(box);
  if (!box->isRunning()) return false;
  if (!box->isEditing()) box->openKeyboard();
  while (!box->getText().empty()) box->deleteBackward();
  box->insertText(text);
  return true;
}

std::string Autopilot::newNickname() {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<int> pick(0, sizeof kDigits - 2);
  std::string name = "ap";
  while (name.size() < 10) name += kDigits[pick(random_)];
  return name;
}

void addLobbySteps(Autopilot& pilot) {
  pilot.setStep(Screen::Profile, [](Autopilot& p) {
    auto* box = dynamic_cast<EditBox*>(
        p.find([](const Node* n) { return dynamic_cast<const EditBox*>(n) != nullptr; }));
    if (!box) return false;
    const std::string name = p.newNickname();
    if (!p.typeInto(box, name)) return true;
    box->closeKeyboard();
    p.out() << "nickname: " << name << std::endl;
    return p.touchPicture("btn_ok.png");
  });
  pilot.setStep(Screen::Main, [](Autopilot& p) { return p.touchPicture("mainboard_start_0.png"); });
}

}  // namespace client
