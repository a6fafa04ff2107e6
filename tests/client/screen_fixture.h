#pragma once
// A launched headless app for driving one screen as a player does: the screen is pushed over
// an empty root, touches and keys go through the headless host, what the screen sends is read
// from the connection's queue (it is never logged in), and the server's replies run through
// the real message handlers, which post the events the screen listens for.

#include <string>
#include <vector>

#include "client/app/screens.h"
#include "client/net/message_handlers.h"
#include "engine/menu_item.h"
#include "engine/node.h"
#include "net/fixture.h"

class HandlerScreenFixture : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    net = makeNetwork();
  }

  // Registers the screen's factory and pushes it over the root.
  void push(Screen screen, AppDelegate::SceneFactory factory) {
    app_->setScreenFactory(screen, std::move(factory));
    engine::Director::getInstance()->pushScene(app_->createScreen(screen));
    host_.step();
  }

  engine::Node* mainLayer() const {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    return scene ? scene->getChildByTag(screen::kMainLayerTag) : nullptr;
  }
  // Pops the screen under test without touching it.
  void leave() {
    engine::Director::getInstance()->popScene();
    host_.step();
  }
  // The home item at the top left of a screen.
  engine::MenuItem* homeItem() const {
    return dynamic_cast<engine::MenuItem*>(host_.findNode([](const engine::Node* n) {
      return dynamic_cast<const engine::MenuItem*>(n) && n->getPosition() == engine::Vec2(0, 442);
    }));
  }
  std::size_t stackSize() const { return engine::Director::getInstance()->getSceneStackSize(); }

  // "id json" of every message sent since the last call.
  std::vector<std::string> takeSent() {
    std::vector<std::string> out;
    for (const auto& packet : net->getQueue()) out.push_back(packet->id + " " + packet->data);
    net->queue.clear();
    return out;
  }

  // The server's reply `text` to the message with this reply id, as the connection hands it on.
  void serverReplies(int replyId, const std::string& text) {
    MessageHandlers::Handler handler = nullptr;
    for (const auto& b : MessageHandlers::bindings()) {
      if (b.id == replyId) handler = b.handler;
    }
    ASSERT_NE(handler, nullptr) << replyId;
    (net->handlers().*handler)(text);
    host_.step();
  }

  // The first visible menu item (in drawing order) with this tag.
  engine::MenuItem* visibleItem(int tag) const {
    return dynamic_cast<engine::MenuItem*>(host_.findNode([tag](const engine::Node* n) {
      return n->getTag() == tag && dynamic_cast<const engine::MenuItem*>(n) && visibleOnScreen(n);
    }));
  }
  static bool visibleOnScreen(const engine::Node* node) {
    for (const engine::Node* n = node; n; n = n->getParent()) {
      if (!n->isVisible()) return false;
    }
    return true;
  }
  // Taps a node where it is on screen now, then lets the frame's deferred work run.
  void tap(const engine::Node* node) {
    ASSERT_NE(node, nullptr);
    host_.tapNode(node);
    host_.step();
  }
  void back() {
    host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    host_.step();
  }

  GameNetwork* net = nullptr;
};
