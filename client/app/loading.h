#pragma once
// The busy overlay: a panel with five dots lighting up one after another every 0.2 s while a
// request runs. Its blocker swallows touches. Screens add it to their main layer (tag 32766).

#include <cstdint>

#include "engine/layer.h"

namespace client {

class Loading : public engine::Layer {
 public:
  static constexpr float kStep = 0.2f;
  static constexpr int kDots = 5;

  static Loading* create();
  bool init() override;

  // One animation step: one more lit dot, and after five, none.
  void loading(float elapsed);

  // Hides the running scene's overlay (tag 32766 in its main layer, tag 1) if there is one;
  // what the connection does before it shows a message.
  static void hideInRunningScene();

  int32_t count = 0;  ///< lit dots showing, 0 to 5
};

}  // namespace client
