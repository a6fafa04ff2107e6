#pragma once
// The strip of level, experience bar and ticket balance at the top of the lobby screens and
// the shop. Its level button opens the shop on the level tab, or tells an open shop to switch
// to that tab.

#include "client/model/user.h"
#include "engine/layer.h"

namespace engine {
class Label;
class Ref;
}  // namespace engine

namespace client {

class LevelCoin : public engine::Layer {
 public:
  static constexpr int kLevelLabelTag = 10000;
  static constexpr int kCoinLabelTag = 10001;
  static constexpr int kSegmentTag = 1000;  ///< segment i is kSegmentTag + i
  static constexpr int kSegments = 10;

  static LevelCoin* create();
  bool init() override;

  // Labels and bar from the player's record.
  void updateUI(const User& user);

  virtual void levelCallback(engine::Ref* sender);
  virtual void coinCallback(engine::Ref* sender);

 private:
  engine::Label* levelLabel_ = nullptr;  ///< found by tag on first update
  engine::Label* coinLabel_ = nullptr;
};

}  // namespace client
