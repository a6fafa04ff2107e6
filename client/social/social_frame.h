#pragma once
// What the friend list, the ranking and the help screen share: the lobby background, the
// title strip with its text, the home button at the top left, and the back key leaving the
// screen the way the home button does.

#include <functional>
#include <string>

#include "client/app/screen_tags.h"
#include "engine/scene.h"

namespace engine {
class Layer;
}

namespace client::social {

inline constexpr const char* kFont = "fonts/NanumGothicBold.ttf";

// A new scene holding a new Screen layer as its main layer (tag 1), or null on failure.
template <class Screen>
engine::Scene* sceneWith() {
  engine::Scene* scene = engine::Scene::create();
  Screen* layer = Screen::create();
  if (!scene || !layer) return nullptr;
  scene->addChild(layer, 0, screen::kMainLayerTag);
  return scene;
}

// Adds the background (z 0), "title_bg.png" and the title (z 0 and 1) centred at
// (X + 400, 442), and the home item at (0, 442) in a menu at z 1; `home` runs on a touch.
void addTitleFrame(engine::Layer* layer, const std::string& title,
                   const std::function<void()>& home);

// Registers a scene-graph keyboard listener on `layer` that runs `back` on the back key.
void onBackKey(engine::Layer* layer, const std::function<void()>& back);

// The design's x offset of the session (0 without an application).
float xOffset();

}  // namespace client::social
