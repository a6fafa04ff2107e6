#pragma once
// Small building blocks every screen uses: its scene around the main layer, and a picture
// placed by anchor, position and drawing order.

#include <functional>
#include <string>

#include "client/app/screen_tags.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/scene.h"
#include "engine/types.h"
#include "engine/ui/sprite.h"

namespace client {

// A new scene holding a new Layer (made by its create()) as its main layer, tag 1.
template <class Layer>
engine::Scene* sceneWithMainLayer() {
  engine::Scene* scene = engine::Scene::create();
  if (Layer* layer = Layer::create()) scene->addChild(layer, 0, screen::kMainLayerTag);
  return scene;
}

inline engine::Sprite* addSprite(engine::Node* parent, const std::string& file,
                                 const engine::Vec2& anchor, const engine::Vec2& at, int z) {
  engine::Sprite* sprite = engine::Sprite::create(file);
  sprite->setAnchorPoint(anchor);
  sprite->setPosition(at);
  parent->addChild(sprite, z);
  return sprite;
}

// Calls `handler` when the back key is released, while `owner` is in the running scene.
inline void listenForBackKey(engine::Node* owner, std::function<void()> handler) {
  auto* keys = engine::EventListenerKeyboard::create();
  keys->onKeyReleased = [handler = std::move(handler)](engine::EventKeyboard::KeyCode key,
                                                       engine::Event*) {
    if (key == engine::EventKeyboard::KeyCode::KEY_BACK) handler();
  };
  owner->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, owner);
}

}  // namespace client
