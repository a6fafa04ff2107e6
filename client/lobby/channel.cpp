/*
 * Derives the whole channel list from the player's level alone, with new objects on each call, so
 * a level change needs a new list.
 */
#include "client/lobby/channel.h"

namespace client {

ChannelPtr Channel::create(int32_t minLevel, int32_t index, bool locked) {
  auto channel = std::make_shared<Channel>();
  channel->channelIdx = index + 1;
  channel->minLevel = minLevel;
  channel->levelText = "Lv. " + std::to_string(minLevel) + " ~";
  channel->imageName = "channel_ch_" + std::to_string(channel->channelIdx) + ".png";
  channel->isLock = locked;
  return channel;
}

ChannelList Channel::listForLevel(int32_t level) {
  // Tens of levels, truncated toward zero as a float division would be.
  const auto tens = static_cast<int32_t>(static_cast<double>(level) / 10.0);
  ChannelList list;
  list.reserve(kCount);
  for (int32_t p = 0; p < kCount; ++p) {
    // Display position to index: 0 gives 0, 1 gives 10, 2 gives 1, and 10 gives 9.
    const int32_t index = p == 0 ? 0 : p == 1 ? kBeginnerIndex : p - 1;
    const bool beginners = index == kBeginnerIndex;
    const int32_t minLevel = beginners ? kBeginnerMinLevel : 10 * index + 1;
    // At level 25 tens is 2, so index 2 (labelled 21) is open and index 3 locked.
    const bool locked = beginners ? level < kBeginnerMinLevel : tens < index;
    list.push_back(create(minLevel, index, locked));
  }
  return list;
}

}  // namespace client
