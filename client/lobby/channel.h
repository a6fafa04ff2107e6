#pragma once
// A channel: one band of player levels, built on the client (the server sends no channel
// list). Rooms carry its number as "channel_idx".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace client {

class Channel;
using ChannelPtr = std::shared_ptr<Channel>;
using ChannelList = std::vector<ChannelPtr>;

class Channel {
 public:
  static constexpr int kCount = 11;
  // The beginners' channel: index 10, number 11, open from level 5.
  static constexpr int kBeginnerIndex = 10;
  static constexpr int kBeginnerMinLevel = 5;

  // `index` 0-10; the number and both texts follow from it and `minLevel`.
  static ChannelPtr create(int32_t minLevel, int32_t index, bool locked);

  // The eleven channels in display order for a player of `level`: number 1, then the
  // beginners' 11, then 2 to 10. A channel of index 1-9 opens at level 10 x index, one below
  // the 10 x index + 1 its label shows.
  static ChannelList listForLevel(int32_t level);

  int32_t channelIdx = 0;  ///< 1 to 11
  int32_t minLevel = 0;    ///< lowest level the band is meant for
  std::string levelText;   ///< "Lv. %d ~" with minLevel
  std::string imageName;   ///< "channel_ch_%d.png" with channelIdx
  bool isLock = false;     ///< the player may not enter
};

}  // namespace client
