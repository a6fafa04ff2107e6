#pragma once
// The screens of the app, by name. A screen leads to another through
// AppDelegate::createScreen, so the screen modules (lobby, social, shop, table) do not
// include each other; the program's composition root registers every screen's createScene.

namespace client {

enum class Screen {
  Intro,     // HelloWorld
  Profile,   // ProfileScene
  Main,      // MainScene
  Channels,  // ChannelScene
  Rooms,     // RoomScene
  Table,     // GamePlayScene
  Shop,      // ShopScene
  Friends,   // FriendScene
  Ranking,   // RankScene
  Help,      // HelpScene
};
inline constexpr int kScreenCount = 10;

const char* screenName(Screen screen);

}  // namespace client
