/*
 * Attaches the shared backdrop and level header to a caller's layer; the returned header is
 * already a child, so a caller keeps the pointer for later updates.
 */
#include "client/lobby/lobby_layout.h"

#include "client/lobby/level_coin.h"
#include "engine/ui/sprite.h"

namespace client {

using namespace engine;

LevelCoin* addLobbyBackdrop(Node* layer, int xOffset) {
  Sprite* bg = Sprite::create(xOffset == 0 ? "channel_bg.jpg" : "channel_bg_hd.png");
  bg->setAnchorPoint(Vec2(0, 0));
  bg->setPosition(Vec2(0, 0));
  layer->addChild(bg, 0);

  LevelCoin* header = LevelCoin::create();
  header->setAnchorPoint(Vec2(0, 0));
  header->setPosition(Vec2(76, 400));
  layer->addChild(header, 1);
  return header;
}

}  // namespace client
