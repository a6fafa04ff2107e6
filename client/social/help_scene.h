#pragma once
// The rules of the game as one picture ("help.png"), under the title strip. No server
// traffic; the home button and the back key leave.

#include "engine/layer.h"

namespace engine {
class Scene;
}

namespace client {

class HelpScene : public engine::Layer {
 public:
  static engine::Scene* createScene();
  static HelpScene* create();
  bool init() override;

  void close();
};

}  // namespace client
