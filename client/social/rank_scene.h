#pragma once
// The ranking: the player's own card (character, nickname, level, tickets, rank) and a
// scrolling list of the top 20 players by tickets, as the server orders them. Both requests
// go out on entry; the overlay carries its own tag (not the one the connection hides before
// a popup), so only the ranking reply takes it away.

#include <cstdint>

#include "client/model/ranking.h"
#include "engine/layer.h"
#include "engine/ui/scroll_view.h"

namespace engine {
class EventListenerCustom;
class Scene;
}  // namespace engine

namespace client {

class RankScene : public engine::Layer, public engine::ScrollViewDelegate {
 public:
  static constexpr int kLoadingTag = 10000;
  static constexpr int kListZ = 2;
  static constexpr const char* kRequestCount = "20";

  static engine::Scene* createScene();
  static RankScene* create();
  bool init() override;
  void onEnter() override;
  void onExit() override;

  void close();

  // The list, once drawn; null before.
  engine::ScrollView* list() const { return list_; }

 private:
  void rankingArrived(const RankingList* list);
  void myRankArrived(const int32_t* rank);

  engine::ScrollView* list_ = nullptr;
  engine::EventListenerCustom* rankingListener_ = nullptr;
  engine::EventListenerCustom* myRankListener_ = nullptr;
};

}  // namespace client
