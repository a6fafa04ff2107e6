#pragma once
// The state that outlives scenes: the local player, the owned items and the shop's list,
// the chosen channel, the room the player sits in, and a few flags. The application owns
// the one Session; the connection's message handlers write it and the screens read it.

#include <cstdint>
#include <string>

#include "client/model/my_item.h"
#include "client/model/room.h"
#include "client/model/user.h"

namespace client {

struct Session {
  bool soundOn = true;            ///< preference "sound"
  bool waitingReply = false;      ///< a table button's request awaits its answer
  UserPtr user = User::create();  ///< the local player; always exists
  MyItemList myItems;             ///< owned items
  MyItemList shopItems;           ///< the shop's catalogue (item_count is the price)
  std::string notice;             ///< "notice" of the version reply
  int32_t currentChannelIdx = -1;
  int32_t currentMinLevel = 0;
  RoomPtr currentRoom;           ///< the room the player sits in; null in the lobby
  int32_t myPos = 0;             ///< the local player's slot in currentRoom
  bool lowTicketNotice = false;  ///< the attendance notice is still to be shown once
  int32_t lastAdTime = 0;        ///< epoch seconds of the last full-screen advert
  int32_t xOffset = 0;           ///< 26 on the 852-wide design, else 0
  bool isOneStore = false;       ///< the ONE store build
};

}  // namespace client
