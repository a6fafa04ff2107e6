// The root of what is on screen: the director runs one scene at a time and keeps a stack.
#pragma once

#include "engine/node.h"

namespace engine {

// A scene covers the design area: its content size is the visible size and its position places
// its bottom-left corner.
class Scene : public Node {
 public:
  static Scene* create();
  bool init() override;
};

}  // namespace engine
