#pragma once
// What the channel list and the room list share: the scene that holds a screen's layer, and
// the backdrop with the level header on top.

#include "client/app/screen_tags.h"
#include "engine/scene.h"

namespace client {

class LevelCoin;

// A new scene holding a new layer of `ScreenLayer` as its main layer, or null.
template <class ScreenLayer>
engine::Scene* sceneHolding() {
  engine::Scene* scene = engine::Scene::create();
  ScreenLayer* layer = ScreenLayer::create();
  if (!scene || !layer) return nullptr;
  scene->addChild(layer, 0, screen::kMainLayerTag);
  return scene;
}

// Adds the channel background for the design width (z 0) and the level header at (76, 400)
// (z 1) to `layer`, and returns the header.
LevelCoin* addLobbyBackdrop(engine::Node* layer, int xOffset);

}  // namespace client
