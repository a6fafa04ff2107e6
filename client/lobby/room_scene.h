#pragma once
// The rooms of the chosen channel: a list filled from the bottom up, refresh, joining by
// touching a row, and the make-room dialog. A join is answered by the main board's listener;
// a created room replaces this scene with the card table. The room list also paces the
// full-screen advert, at most once every two minutes.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>

#include "client/model/room.h"
#include "engine/event_listener.h"
#include "engine/layer.h"
#include "engine/ref.h"
#include "engine/ui/table_view.h"

namespace engine {
class EventListenerCustom;
class Ref;
class Scene;
}  // namespace engine

namespace client {

class AppDelegate;
class LevelCoin;
class Loading;

class RoomScene : public engine::Layer,
                  public engine::TableViewDataSource,
                  public engine::TableViewDelegate {
 public:
  // Entry fees in tickets, three per channel: [3 x (channel - 1) + fee choice].
  static constexpr std::array<int32_t, 33> kChannelCoin = {
      0,  1,  3,  1,  3,  5,  5,  7,  9,  10, 13, 15, 15,  18, 20, 20, 25,
      30, 30, 35, 40, 40, 45, 50, 50, 60, 70, 80, 90, 100, 0,  2,  3};
  // The fee of a choice in a channel; 0 for a channel number outside 1-11.
  static int32_t channelFee(int32_t channel, int32_t feeChoice);

  static constexpr int kAdInterval = 120;  ///< seconds between full-screen adverts
  static constexpr float kCellWidth = 744;
  static constexpr float kCellHeight = 100;
  static constexpr float kListHeight = 311;  ///< the list's window, from y 27 up to the buttons
  static constexpr int kMakeRoomZ = 10;
  // Tags in the make-room dialog: the arrows of row r are 300 + 2r (left) and 301 + 2r
  // (right), its value label 400 + r.
  static constexpr int kArrowTag = 300;
  static constexpr int kValueTag = 400;
  enum Row { kFeeRow = 0, kItemRow = 1, kTeamRow = 2, kSeatsRow = 3 };
  // Child tags of a room row.
  enum CellTag {
    kCharTag = 1,
    kTitleTag,
    kCoinTag,
    kItemTag,
    kCountTag,
    kStateTag,
  };
  static constexpr const char* kLowTicketText =
      "매일 출석 이벤트로 입장권 50개를 드립니다. 매일 출석하여 입장권을 받으세요.";

  static engine::Scene* createScene();
  static RoomScene* create();
  ~RoomScene() override;
  bool init() override;
  void onEnter() override;
  void onExit() override;

  // Shows the overlay, empties the list and asks for the channel's rooms.
  void sendGetRoomList();

  void refreshCallback(engine::Ref* sender);
  void newCallback(engine::Ref* sender);
  void closeMakeRoomCallback(engine::Ref* sender);
  void noCallback(engine::Ref* sender);
  void arrowCallback(engine::Ref* sender);
  void sendMakeRoom(engine::Ref* sender);
  void exitCallback(engine::Ref* sender);

  // ---- Table view ------------------------------------------------------------------------
  engine::Size cellSizeForTable(engine::TableView* table) override;
  engine::TableViewCell* tableCellAtIndex(engine::TableView* table, ssize_t idx) override;
  ssize_t numberOfCellsInTableView(engine::TableView* table) override;
  void tableCellTouched(engine::TableView* table, engine::TableViewCell* cell) override;

  const RoomList& rooms() const { return rooms_; }
  engine::Node* makeRoomLayer() const { return makeRoom_; }

 private:
  void buildMakeRoomLayer();
  void roomListReceived(const RoomList* list);
  void roomMade(const RoomPtr* room);
  // Leaves for a new channel list; the advert listener goes with this scene.
  void backToChannels();
  void removeShowAdListener();
  void setValue(int row, const std::string& text);

  AppDelegate* app_ = nullptr;
  Loading* loading_ = nullptr;
  LevelCoin* header_ = nullptr;
  RoomList rooms_;  ///< row 0 is the bottom row: the reply's last room
  engine::TableView* table_ = nullptr;
  engine::Node* makeRoom_ = nullptr;  ///< the make-room dialog; hidden unless open
  int32_t feeChoice_ = 1;             ///< 0-2, into the channel's fees
  bool itemGame_ = false;
  bool teamGame_ = false;
  int32_t seats_ = 4;        ///< 2-4; a team room always has 4
  bool refreshing_ = false;  ///< the pending list request came from the refresh button
  // Held, not only pointed at: another screen may take a listener off the dispatcher (the
  // main board drops every advert listener when a room is joined), and a freed listener's
  // address can come back as a new one's, which removing by the old pointer would take away.
  engine::RefPtr<engine::EventListenerCustom> showAdListener_;    ///< for the scene's whole life
  engine::RefPtr<engine::EventListenerCustom> roomListListener_;  ///< entry to exit
  engine::RefPtr<engine::EventListenerCustom> makeRoomListener_;  ///< entry to exit
};

}  // namespace client
