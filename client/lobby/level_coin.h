#pragma once
// The strip at the top of the lobby screens and the shop: the level, a ten-segment experience
// bar and the ticket balance. Its level button opens the shop on the level tab, or, when the
// shop is already open, tells the shop to switch to that tab.

#include "client/model/user.h"
#include "engine/layer.h"

namespace engine {
class Label;
class Ref;
}  // namespace engine

namespace client {

class AppDelegate;

class LevelCoin : public engine::Layer {
 public:
  static constexpr int kLevelLabelTag = 10000;
  static constexpr int kCoinLabelTag = 10001;
  static constexpr int kSegmentTag = 1000;  ///< segment i has tag kSegmentTag + i
  static constexpr int kSegments = 10;

  static LevelCoin* create();
  bool init() override;

  // Refreshes the labels and the bar from the player's record.
  void updateUI(const User& user);

  // Segments shown for an experience: exp * 10 / max_exp + 1, at most ten; one when max_exp
  // is not positive (the ratio has no meaning there).
  static int segmentsFor(int32_t exp, int32_t maxExp);

  virtual void levelCallback(engine::Ref* sender);
  virtual void coinCallback(engine::Ref* sender);

 private:
  AppDelegate* app_ = nullptr;
  engine::Label* levelLabel_ = nullptr;
  engine::Label* coinLabel_ = nullptr;
};

}  // namespace client
