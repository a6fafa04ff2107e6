#include "client/program/autopilot.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "client/app/app_delegate.h"
#include "client/app/popup_box.h"
#include "client/app/screen_tags.h"
#include "client/lobby/channel_scene.h"
#include "client/lobby/room_scene.h"
#include "client/model/my_item.h"
#include "client/model/room.h"
#include "client/model/user.h"
#include "client/program/composition.h"
#include "client/shop/shop_scene.h"
#include "client/table/game_play_scene.h"
#include "client/table/table_chat.h"
#include "client/table/table_invite.h"
#include "client/table/table_items.h"
#include "engine/director.h"
#include "engine/menu.h"
#include "engine/menu_item.h"
#include "engine/ref.h"
#include "engine/scene.h"
#include "engine/ui/edit_box.h"
#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
#include "engine/ui/table_view.h"
#include "engine/ui/texture.h"
#include "game/game_record.h"
#include "game/items.h"

namespace client {

using namespace engine;

namespace {

constexpr const char* kPoller = "autopilot";
// What the question of an invitation to a room says, whoever sent it.
constexpr const char* kInvitationMark = "에 초대하셨습니다.";

bool visibleInTree(const Node* node) {
  for (const Node* n = node; n; n = n->getParent()) {
    if (!n->isVisible()) return false;
  }
  return true;
}

std::string dialogText(const PopupBox* box) {
  for (const Node* child : box->getChildren()) {
    if (auto* label = dynamic_cast<const Label*>(child)) return label->getString();
  }
  return "";
}

// The dialog's buttons, confirm first: the items of its menus but the full-window blocker.
std::vector<MenuItem*> dialogButtons(const PopupBox* box) {
  std::vector<MenuItem*> items;
  for (Node* child : box->getChildren()) {
    auto* menu = dynamic_cast<Menu*>(child);
    if (!menu || menu->getLocalZOrder() == 0) continue;
    for (Node* n : menu->getChildren()) {
      if (auto* item = dynamic_cast<MenuItem*>(n)) items.push_back(item);
    }
  }
  return items;
}

// The newest visible dialog over the scene or inside its main layer.
PopupBox* topDialog(Scene* scene) {
  PopupBox* top = nullptr;
  auto scan = [&](Node* parent) {
    if (!parent) return;
    for (Node* child : parent->getChildren()) {
      if (auto* box = dynamic_cast<PopupBox*>(child); box && box->isVisible()) top = box;
    }
  };
  scan(scene->getChildByTag(screen::kMainLayerTag));
  scan(scene);
  return top;
}

bool loadingShown(Scene* scene) {
  Node* layer = scene->getChildByTag(screen::kMainLayerTag);
  Node* overlay = layer ? layer->getChildByTag(screen::kLoadingTag) : nullptr;
  return overlay && visibleInTree(overlay);
}

Layer* mainLayer() {
  Scene* scene = Director::getInstance()->getRunningScene();
  return scene ? dynamic_cast<Layer*>(scene->getChildByTag(screen::kMainLayerTag)) : nullptr;
}

}  // namespace

Autopilot::Autopilot(AppDelegate& app, Options options, std::ostream& out)
    : app_(app), options_(options), out_(out) {
  uint32_t seed = options_.seed;
  if (options_.mode != AutopilotMode::Random) {
    // Nicknames must differ between runs and between clients on one machine.
    seed = static_cast<uint32_t>(std::random_device{}()) ^ static_cast<uint32_t>(::getpid()) ^
           static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  random_.seed(seed);
}

Autopilot::~Autopilot() { stop(); }

void Autopilot::setStep(Screen screen, Step step) {
  steps_[static_cast<int>(screen)] = std::move(step);
}

void Autopilot::start() {
  started_ = true;
  Director::getInstance()->addFramePoller(
      kPoller, [this] { frame(Director::getInstance()->getDeltaTime()); });
}

void Autopilot::stop() {
  if (!started_) return;
  started_ = false;
  Director::getInstance()->removeFramePoller(kPoller);
}

void Autopilot::finish(int code, const std::string& line) {
  if (exitCode_) return;
  exitCode_ = code;
  if (!line.empty()) out_ << line << std::endl;
  stop();
  Director::getInstance()->end();
}

void Autopilot::frame(double dt) {
  if (exitCode_) return;
  now_ += dt;
  Scene* scene = Director::getInstance()->getRunningScene();
  if (!scene) return;
  look(scene);
}

void Autopilot::look(Scene* scene) {
  if (scene != scene_) {
    scene_ = scene;
    refusalEnds_.clear();
    if (std::optional<Screen> s = screenOf(scene))
      out_ << "screen: " << screenName(*s) << std::endl;
  }

  // Anything on screen that moves on (another scene, a dialog, a text, a node) is a change.
  std::string signature = std::to_string(reinterpret_cast<uintptr_t>(scene));
  int nodes = 0;
  scene->forEachInDrawingOrder(
      [&](Node* n) {
        ++nodes;
        if (auto* label = dynamic_cast<Label*>(n)) signature += "|" + label->getString();
      },
      false);
  signature += "#" + std::to_string(nodes);
  if (signature != signature_) {
    signature_ = std::move(signature);
    lastChange_ = now_;
  } else if (now_ - lastChange_ > kIdleLimit) {
    const std::optional<Screen> where = screenOf(scene);
    return finish(1, std::string("autopilot: nothing changed for 60 s on ") +
                         (where ? screenName(*where) : "a screen it has no step for"));
  }

  if (PopupBox* dialog = topDialog(scene)) {
    handleDialog(scene, dialog, now_);
    return;
  }
  dialogSince_ = -1;
  if (loadingShown(scene)) return;
  if (now_ - lastAction_ < kActionGap) return;
  std::optional<Screen> screen = screenOf(scene);
  if (!screen) return;
  const Step& step = steps_[static_cast<int>(*screen)];
  if (step && step(*this)) lastAction_ = now_;
}

bool Autopilot::handleDialog(Scene* scene, PopupBox* dialog, double now) {
  const std::string text = dialogText(dialog);
  // A dialog whose button ends the app, or any dialog during the login, is the end of the road.
  if (app_.presenter().fatalShowing() || screenOf(scene) == Screen::Intro) {
    finish(1, "autopilot: stopped by \"" + text + "\"");
    return true;
  }
  if (!refusalEnds_.empty()) {
    finish(1, "autopilot: " + refusalEnds_ + " refused: \"" + text + "\"");
    return true;
  }
  if (dialogSince_ < 0) dialogSince_ = now;
  if (now - dialogSince_ < kDialogSettle) return false;
  std::vector<MenuItem*> buttons = dialogButtons(dialog);
  if (buttons.empty()) return false;
  std::string oneLine = text;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  out_ << "dialog: " << oneLine << std::endl;
  // One button closes a message; of two, the second declines (it always just closes), but
  // an invitation it waits for is accepted with the first.
  const bool invitation = text.find(kInvitationMark) != std::string::npos;
  if (options_.acceptInvites && invitation && buttons.size() == 2) {
    out_ << "autopilot: accepts the invitation" << std::endl;
    touch(buttons.front());
  } else {
    touch(buttons.back());
  }
  dialogSince_ = -1;
  lastAction_ = now;
  return true;
}

bool Autopilot::toBackground() {
  if (!toBackground_ || wentToBackground_) return false;
  wentToBackground_ = true;
  toBackground_();
  return true;
}

void Autopilot::touchAt(const Vec2& world) {
  Director* director = Director::getInstance();
  director->handleTouch(EventTouch::EventCode::BEGAN, world);
  director->handleTouch(EventTouch::EventCode::ENDED, world);
}

void Autopilot::touch(const Node* node) {
  if (!node) return;
  const Size& size = node->getContentSize();
  touchAt(node->convertToWorldSpace(Vec2(size.width / 2, size.height / 2)));
}

Node* Autopilot::find(const std::function<bool(const Node*)>& pred) const {
  Scene* scene = Director::getInstance()->getRunningScene();
  if (!scene) return nullptr;
  Node* found = nullptr;
  scene->forEachInDrawingOrder(
      [&](Node* n) {
        if (!found && pred(n) && visibleInTree(n)) found = n;
      },
      true);
  return found;
}

Node* Autopilot::findPicture(const std::string& file) const {
  return find([&](const Node* n) {
    auto* s = dynamic_cast<const Sprite*>(n);
    return s && s->getTexture() && s->getTexture()->getName() == file;
  });
}

bool Autopilot::touchPicture(const std::string& file) {
  Node* picture = findPicture(file);
  if (!picture) return false;
  touch(picture);
  return true;
}

bool Autopilot::typeInto(EditBox* box, const std::string& text) {
  // A touch applies a scene change that was pending, which may take the box away.
  RefPtr<EditBox> hold(box);
  touch(box);
  if (!box->isRunning()) return false;
  if (!box->isEditing()) box->openKeyboard();
  while (!box->getText().empty()) box->deleteBackward();
  box->insertText(text);
  return true;
}

std::string Autopilot::newNickname() {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<int> pick(0, sizeof kDigits - 2);
  std::string name = "ap";
  while (name.size() < 10) name += kDigits[pick(random_)];
  return name;
}

namespace {

// Joins the first room, top-down, that is waiting and has an empty or a computer player's
// seat; refreshes the list (not too often) until one shows.
// What the player holds as this client knows it, for the end of a run.
void printAccount(Autopilot& p) {
  const User& me = *p.app().session().user;
  p.out() << "account: tickets " << me.coin << ", level " << me.level_seq << ", exp " << me.exp
          << ", items";
  for (const MyItemPtr& item : p.app().session().myItems)
    if (item && item->item_count > 0) p.out() << " " << item->item_seq << "x" << item->item_count;
  p.out() << std::endl;
}

struct JoinWatch {
  double lastRefresh = -Autopilot::kRefreshGap;
  double since = -1;  ///< when it began to look for a room; -1 while not looking
};

bool joinStep(Autopilot& p, RoomScene& scene, JoinWatch& w) {
  if (w.since < 0) w.since = p.now();
  const RoomList& rooms = scene.rooms();
  auto* table = dynamic_cast<TableView*>(
      p.find([](const Node* n) { return dynamic_cast<const TableView*>(n) != nullptr; }));
  for (std::size_t i = rooms.size(); table && i-- > 0;) {
    const Room& room = *rooms[i];
    if (room.is_playing || (room.user_count >= room.max_user_count && room.dummy_count <= 0))
      continue;
    TableViewCell* cell = table->cellAtIndex(static_cast<ssize_t>(i));
    if (!cell) continue;
    p.out() << "join: room " << room.idx << " (" << room.user_count << "/" << room.max_user_count
            << ")" << std::endl;
    p.touchAt(
        cell->convertToWorldSpace(Vec2(RoomScene::kCellWidth / 2, RoomScene::kCellHeight / 2)));
    // The list may be old news (the room started or filled since): a refusal is closed like
    // any message and the list looked at again.
    w.since = -1;
    return true;
  }
  if (p.now() - w.since > Autopilot::kJoinLimit) {
    p.finish(1,
             "autopilot: no room to join for " + std::to_string(int(Autopilot::kJoinLimit)) + " s");
    return true;
  }
  if (p.now() - w.lastRefresh < Autopilot::kRefreshGap) return false;
  w.lastRefresh = p.now();
  // Waiting for a room is not being stuck: the join limit above bounds it instead.
  p.keepAlive();
  return p.touchPicture("room_refresh.png");
}

// The purchases of --buy, one at a time: the item's cell, the buy button, and the owned
// count going up with the reply.
struct ShopWatch {
  std::size_t next = 0;  ///< the purchase being made
  int bought = 0;        ///< of its count
  int before = -1;       ///< the owned count when its buy button was touched; -1: not yet
};

bool shopStep(Autopilot& p, ShopWatch& w) {
  auto* shop = dynamic_cast<ShopScene*>(mainLayer());
  if (!shop) return false;
  const std::vector<Purchase>& buy = p.options().buy;
  if (w.next >= buy.size()) return p.touchPicture("button_home.png");
  const int item = buy[w.next].item;
  const int owned = ownedCount(p.app().session().myItems, item);
  if (w.before >= 0) {
    if (owned <= w.before) return false;
    w.before = -1;
    if (++w.bought == buy[w.next].count) {
      ++w.next;
      w.bought = 0;
    }
    return false;
  }
  if (!shop->selectedItem() || shop->selectedItem()->item_seq != item)
    return touchShopCell(p, *shop, item);
  w.before = owned;
  p.out() << "shop: item " << item << std::endl;
  return p.touchPicture("shop_buy.png");
}

}  // namespace

bool touchShopCell(Autopilot& p, ShopScene& shop, int itemSeq) {
  for (int tag : {ShopScene::kUpperTableTag, ShopScene::kLowerTableTag}) {
    const auto& items = tag == ShopScene::kUpperTableTag ? shop.upperItems() : shop.lowerItems();
    auto* table = shop.getChildByTag<TableView>(tag);
    for (std::size_t i = 0; table && i < items.size(); ++i) {
      if (items[i]->item_seq != itemSeq) continue;
      TableViewCell* cell = table->cellAtIndex(static_cast<ssize_t>(i));
      if (!cell) return false;
      p.touch(cell->getChildByTag(ShopScene::kCellPictureTag));
      return true;
    }
  }
  return false;
}

void addLobbySteps(Autopilot& pilot) {
  pilot.setStep(Screen::Profile, [](Autopilot& p) {
    auto* box = dynamic_cast<EditBox*>(
        p.find([](const Node* n) { return dynamic_cast<const EditBox*>(n) != nullptr; }));
    if (!box) return false;
    const std::string name = p.newNickname();
    if (!p.typeInto(box, name)) return true;
    box->closeKeyboard();
    p.out() << "nickname: " << name << std::endl;
    return p.touchPicture("btn_ok.png");
  });
  auto shop = std::make_shared<ShopWatch>();
  pilot.setStep(Screen::Main, [shop](Autopilot& p) {
    if (shop->next < p.options().buy.size()) return p.touchPicture("mainboard_shop_0.png");
    return p.touchPicture("mainboard_start_0.png");
  });
  pilot.setStep(Screen::Shop, [shop](Autopilot& p) { return shopStep(p, *shop); });

  pilot.setStep(Screen::Channels, [](Autopilot& p) {
    auto* scene = dynamic_cast<ChannelScene*>(mainLayer());
    auto* table = dynamic_cast<TableView*>(
        p.find([](const Node* n) { return dynamic_cast<const TableView*>(n) != nullptr; }));
    if (!scene || !table) return false;
    const ChannelList& channels = scene->channels();
    std::optional<std::size_t> lowest;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      if (channels[i]->isLock) continue;
      if (!lowest || channels[i]->channelIdx < channels[*lowest]->channelIdx) lowest = i;
    }
    if (!lowest) return false;
    TableViewCell* cell = table->cellAtIndex(static_cast<ssize_t>(*lowest));
    Node* card = cell ? cell->getChildByTag(ChannelScene::kCardTag) : nullptr;
    if (!card) return false;
    p.out() << "channel: " << channels[*lowest]->channelIdx << std::endl;
    p.touch(card);
    return true;
  });

  auto join = std::make_shared<JoinWatch>();
  pilot.setStep(Screen::Rooms, [join](Autopilot& p) {
    if (p.gamesDone()) {
      printAccount(p);
      p.finish(0, "autopilot: " + std::to_string(p.results()) + " games played");
      return true;
    }
    auto* scene = dynamic_cast<RoomScene*>(mainLayer());
    if (!scene) return false;
    if (p.options().backgroundGame == 0 && p.results() == 0 && p.toBackground()) {
      p.out() << "autopilot: background on the room list" << std::endl;
      return true;
    }
    if (p.options().acceptInvites) {
      // The invitation's question comes as a dialog, which takes it to the table.
      p.keepAlive();
      return false;
    }
    if (p.options().join) return joinStep(p, *scene, *join);
    Node* dialog = scene->makeRoomLayer();
    if (!dialog->isVisible()) return p.touchPicture("room_new.png");
    const int32_t channel = p.app().session().currentChannelIdx;
    const RoomSpec& room = p.options().room;
    int32_t fee = RoomScene::channelFee(channel, 0);
    bool offered = room.fee == fee;
    for (int32_t c = 1; c < 3; ++c) {
      fee = std::min(fee, RoomScene::channelFee(channel, c));
      offered = offered || room.fee == RoomScene::channelFee(channel, c);
    }
    if (room.fee >= 0) {
      // Otherwise the arrow would go round for ever.
      if (!offered) {
        p.finish(1, "autopilot: channel " + std::to_string(channel) + " has no fee " +
                        std::to_string(room.fee));
        return true;
      }
      fee = room.fee;
    }
    const std::string wanted[] = {std::to_string(fee), room.items ? "ITEM" : "NO ITEM",
                                  room.team ? "팀전" : "개인전", std::to_string(room.seats)};
    // One arrow a look, the next row only once this one reads as wanted; team first, as it
    // fixes the seats.
    for (int row :
         {RoomScene::kTeamRow, RoomScene::kFeeRow, RoomScene::kItemRow, RoomScene::kSeatsRow}) {
      auto* value = dialog->getChildByTag<Label>(RoomScene::kValueTag + row);
      if (!value || value->getString() == wanted[row]) continue;
      Node* right = p.find([&](const Node* n) {
        return n->getTag() == RoomScene::kArrowTag + 2 * row + 1 &&
               dynamic_cast<const MenuItem*>(n);
      });
      if (!right) return false;
      p.touch(right);
      return true;
    }
    p.out() << "room: " << room.seats << " seats" << (room.team ? ", team" : "")
            << (room.items ? ", items" : "") << ", fee " << fee << std::endl;
    if (!p.touchPicture("button_yes.png")) return false;
    p.endOnDialog("creating the room");
    return true;
  });
}

}  // namespace client

namespace client {

namespace {

const char* const kSuitSigns[] = {"♠", "♦", "♥", "♣"};

std::string moveText(const game::Move& m, bool codes) {
  switch (m.kind) {
    case game::Move::Kind::Draw:
      return "draw";
    case game::Move::Kind::Card:
      if (codes)
        return "card " + std::to_string(m.card) +
               (m.suit != game::kNoSuit ? " suit " + std::to_string(m.suit) : "");
      return "card " + cardText(m.card) +
             (m.suit >= 0 && m.suit < 4 ? std::string(" names ") + kSuitSigns[m.suit] : "");
    case game::Move::Kind::Item:
      return "item " + std::to_string(m.item);
  }
  return "";
}

// A point of the card's face that no playable card drawn over it covers: the table hands a
// touch to the topmost playable card under it.
std::optional<Vec2> openPointOf(GamePlayScene& scene, int code) {
  const game::TableState::Split mine = scene.table().state().split(0);
  auto rectOf = [&](int c) {
    const Node* f = scene.card(c);
    const Size size = f->getContentSize();
    const Vec2 corner = f->getPosition() - Vec2(size.width / 2, size.height / 2);
    return Rect(corner.x, corner.y, size.width, size.height);
  };
  const Rect target = rectOf(code);
  int index = -1;
  for (int i = 0; i < mine.playableN; ++i)
    if (mine.playable[i] == code) index = i;
  if (index < 0) return std::nullopt;
  const float y = target.origin.y + target.size.height / 2;
  for (float dx = 1; dx < target.size.width; dx += 2) {
    const Vec2 point(target.origin.x + dx, y);
    bool covered = false;
    for (int i = index + 1; i < mine.playableN && !covered; ++i)
      covered = rectOf(mine.playable[i]).containsPoint(point);
    if (!covered) return scene.convertToWorldSpace(point);
  }
  return std::nullopt;
}

// What the game at the table looked like at the last look, to print what changed.
struct TableWatch {
  const GamePlayScene* scene = nullptr;  ///< the table watched (not owned)
  bool backgroundDone = false;
  bool seatsShown = false;
  bool boardShown = false;
  int seq = -1;
  std::string look;          ///< the pile and hands as last printed
  int suit = game::kNoSuit;  ///< named when the chooser shows after the 7 just tapped
  bool leaving = false;
  // The table's hash at the first look after the game ended: a player who joins or leaves
  // before the result board opens changes the seats, and with them the hash.
  std::optional<std::uint64_t> endHash;
  // The chat of this game: 0 not yet, 1 the window open, 2 the partner's turn (team rooms),
  // 3 closing, 4 done.
  int chatStage = 0;
  std::size_t heard = 0;            ///< chat lines printed so far
  std::set<int> friended;           ///< user_seqs it asked to add as friends at this table
  double inviteOpened = -1;         ///< when the invitation window was last opened
  std::map<int, double> invitedAt;  ///< user_seq -> when it was last invited
};

// A line to everybody and, in a team room, one to the partner, typed into the chat window
// while another player is to move; one action a look.
bool chatStep(Autopilot& p, GamePlayScene& scene, TableWatch& w) {
  TableChat* chat = scene.chat();
  const game::TableState& s = scene.table().state();
  if (!chat || w.chatStage >= 4) return false;
  const Session& session = p.app().session();
  const std::string line = "g" + std::to_string(p.results() + 1) + " " +
                           (w.chatStage == 2 ? "team " : "all ") + session.user->nickname;
  switch (w.chatStage) {
    case 0:
      if (!s.is_playing || s.hitSeq < 3 || s.turnPos == 0 || !visibleInTree(chat->openButton()))
        return false;
      p.touch(chat->openButton());
      w.chatStage = 1;
      return true;
    case 1:
    case 2:
      if (!chat->window()->isVisible()) return false;
      if (w.chatStage == 2 && chat->toAll()) {
        p.touch(chat->teamToggle());
        return true;
      }
      if (!p.typeInto(chat->editBox(), line)) return true;
      chat->editBox()->sendReturn();
      p.out() << "chat: " << (w.chatStage == 2 ? "partner" : "all") << ": " << line << std::endl;
      w.chatStage = w.chatStage == 1 && session.currentRoom && session.currentRoom->is_team ? 2 : 3;
      return true;
    default: {
      if (!chat->toAll()) {
        p.touch(chat->teamToggle());
        return true;
      }
      chat->editBox()->closeKeyboard();
      Node* close = p.findPicture("chat_close0.png");
      if (!close) return false;
      p.touch(close);
      w.chatStage = 4;
      return true;
    }
  }
}

// Prints the chat lines that arrived since the last look.
void printHeard(Autopilot& p, GamePlayScene& scene, TableWatch& w) {
  TableChat* chat = scene.chat();
  if (!chat) return;
  const auto& lines = chat->lines();  // newest first
  for (; w.heard < lines.size(); ++w.heard) {
    const ChatDataPtr& l = lines[lines.size() - 1 - w.heard];
    p.out() << "heard: " << l->getNickName() << ": " << l->getChat() << std::endl;
  }
}

// Between games: ready as a guest; as the owner of a room of people only, start once every
// seat is taken and everyone else is ready (with computer players the dummies' client
// starts on its own).
bool readyStep(Autopilot& p, GamePlayScene& scene) {
  const Session& session = p.app().session();
  if (!session.currentRoom || session.waitingReply) return false;
  const Room& room = *session.currentRoom;
  Node* ready = scene.button(GamePlayScene::kReadyButton);
  if (ready && visibleInTree(ready)) {
    p.out() << "autopilot: ready" << std::endl;
    p.touch(ready);
    return true;
  }
  Node* start = scene.button(GamePlayScene::kStartButton);
  if (!start || !visibleInTree(start) || room.dummy_count > 0) return false;
  int seated = 0;
  for (int slot = 0; slot < Room::kSlots; ++slot) {
    if (!room.users[slot]) continue;
    ++seated;
    if (slot != session.myPos && !room.user_ready[slot]) return false;
  }
  if (seated < room.max_user_count) return false;
  p.out() << "autopilot: start" << std::endl;
  p.touch(start);
  return true;
}

bool under(const Node* node, const Node* root) {
  for (const Node* n = node; n; n = n->getParent())
    if (n == root) return true;
  return false;
}

bool showsPicture(const Node* node, const std::string& file) {
  for (const Node* child : node->getChildren()) {
    auto* s = dynamic_cast<const Sprite*>(child);
    if (s && s->getTexture() && s->getTexture()->getName() == file) return true;
  }
  return false;
}

// Between games: the add-friend button of every other person seated, once each.
bool addFriendStep(Autopilot& p, TableWatch& w) {
  const Session& session = p.app().session();
  const Room& room = *session.currentRoom;
  for (int slot = 0; slot < Room::kSlots; ++slot) {
    const User* u = room.users[slot].get();
    if (!u || u->is_dummy || slot == session.myPos || w.friended.count(u->user_seq)) continue;
    const int seq = u->user_seq;
    Node* add = p.find([&](const Node* n) {
      return n->getTag() == seq && dynamic_cast<const MenuItem*>(n) &&
             showsPicture(n, "btn_addfriend.png");
    });
    if (!add) continue;
    w.friended.insert(seq);
    p.out() << "autopilot: adds friend " << u->nickname << std::endl;
    p.touch(add);
    return true;
  }
  return false;
}

// Between games, while its room has a free seat: opens the invitation window, invites each
// friend listed (again only after a while: the server refuses the same one soon after) and
// closes it, and looks again a little later.
bool inviteStep(Autopilot& p, GamePlayScene& scene, TableWatch& w) {
  static constexpr double kReplyWait = 2;      // game seconds for the list to come
  static constexpr double kLookAgain = 5;      // game seconds between two openings
  static constexpr double kInviteAgain = 300;  // game seconds before the same friend again
  const Room& room = *p.app().session().currentRoom;
  int seated = 0;
  for (const auto& u : room.users) seated += u ? 1 : 0;
  TableInvite* window = scene.invite();
  if (seated >= room.max_user_count && !window->isVisible()) return false;
  // Waiting for friends to come is not being stuck.
  p.keepAlive();
  if (window->isVisible()) {
    const FriendList& friends = window->friends();
    for (std::size_t i = 0; i < friends.size() && seated < room.max_user_count; ++i) {
      const Friend& f = *friends[i];
      const auto last = w.invitedAt.find(f.user_seq);
      if (f.is_login || (last != w.invitedAt.end() && p.now() - last->second < kInviteAgain))
        continue;
      TableViewCell* cell = window->list()->cellAtIndex(static_cast<ssize_t>(i));
      if (!cell) return false;
      w.invitedAt[f.user_seq] = p.now();
      p.out() << "autopilot: invites " << f.nickname << std::endl;
      p.touch(cell->getChildByTag(TableInvite::kNameTag));
      return true;
    }
    if (p.now() - w.inviteOpened < kReplyWait) return false;
    Node* close = p.find([&](const Node* n) {
      return dynamic_cast<const MenuItem*>(n) && under(n, window) &&
             showsPicture(n, "btn_close.png");
    });
    if (!close) return false;
    p.touch(close);
    return true;
  }
  if (w.inviteOpened >= 0 && p.now() - w.inviteOpened < kLookAgain) return false;
  Node* button = scene.button(GamePlayScene::kInviteButton);
  if (!button || !visibleInTree(button)) return false;
  w.inviteOpened = p.now();
  p.touch(button);
  return true;
}

bool usefulItem(int item) { return game::isDefence(item) || game::isExchange(item); }

// Between games the board takes the owned defence and exchange items, the kind least chosen
// first, until the three slots are full or nothing is left; then its OK button.
bool itemBoardStep(Autopilot& p, GamePlayScene& scene) {
  TableItems& items = *scene.items();
  const std::int32_t* slots = items.slots();
  int filled = 0;
  while (filled < TableItems::kSlots && slots[filled] != 0) ++filled;
  std::optional<std::size_t> pick;
  int fewest = TableItems::kSlots + 1;
  for (std::size_t i = 0; filled < TableItems::kSlots && i < items.boardItems().size(); ++i) {
    const int item = items.boardItems()[i]->item_seq;
    if (!usefulItem(item) || items.stock(item) <= 0) continue;
    const int chosen = static_cast<int>(std::count(slots, slots + filled, item));
    if (chosen < fewest) {
      fewest = chosen;
      pick = i;
    }
  }
  if (pick) {
    TableViewCell* cell = items.boardTable()->cellAtIndex(static_cast<ssize_t>(*pick));
    if (!cell) return false;
    p.out() << "autopilot: takes item " << items.boardItems()[*pick]->item_seq << std::endl;
    p.touch(cell->getChildByTag(TableItems::kCellPictureTag));
    return true;
  }
  return p.touchPicture("item_select_ok.png");
}

// On its own turn, the item its seat needs now: a defence that answers the attack on top, or
// an exchange when the draw pile holds the wanted rank and a blocked card is worth giving.
bool itemUseStep(Autopilot& p, GamePlayScene& scene) {
  const game::TableState& s = scene.table().state();
  if (!s.is_item || s.itemUsedThisTurn || !scene.itemPanel()->isVisible()) return false;
  const std::int32_t* slots = scene.items()->slots();
  for (int k = 0; k < TableItems::kSlots && slots[k] != 0; ++k) {
    const int item = slots[k];
    bool wanted = false;
    if (game::isDefence(item)) {
      wanted = s.attackActive && game::defenceMatches(item, game::lastPileCard(s));
    } else if (game::isExchange(item) && s.handCount[0] >= 2) {
      int card0 = -1, card1 = -1;
      scene.table().exchangeArguments(0, item, &card0, &card1);
      wanted = card0 >= 0 && card1 >= 0;
    }
    if (!wanted) continue;
    Node* button = p.find([&](const Node* n) {
      return n->getTag() == item && dynamic_cast<const MenuItem*>(n) && n->getParent() &&
             n->getParent()->getParent() == scene.itemPanel();
    });
    if (!button) continue;
    p.out() << "autopilot: item " << item << std::endl;
    p.touch(button);
    return true;
  }
  return false;
}

bool tableStep(Autopilot& p, TableWatch& w) {
  auto* scene = dynamic_cast<GamePlayScene*>(mainLayer());
  if (!scene) return false;
  const game::TableState& s = scene->table().state();
  const Session& session = p.app().session();

  if (w.scene != scene) {
    // A new table, after a trip to the background took the last one away.
    const bool background = w.backgroundDone;
    w = TableWatch{};
    w.scene = scene;
    w.backgroundDone = background;
  }
  printHeard(p, *scene, w);
  if (s.is_playing && !w.seatsShown) {
    w.seatsShown = true;
    w.endHash.reset();
    w.chatStage = p.options().chat ? 0 : 4;
    w.seq = -1;
    w.look.clear();
    const Room& room = *session.currentRoom;
    p.out() << "seats:";
    for (int slot = 0; slot < Room::kSlots; ++slot) {
      const User* u = room.users[slot].get();
      if (!u) continue;
      p.out() << " " << slot << "=" << u->nickname
              << (slot == session.myPos ? " (autopilot)"
                  : u->is_dummy         ? " (computer)"
                                        : "");
    }
    p.out() << std::endl;
  }
  if (s.is_playing && s.hitSeq != w.seq) {
    w.seq = s.hitSeq;
    // A number the table takes without a visible change (the turn passing on) is not shown.
    std::string look = "top " + cardText(s.topCard, p.options().codes) + ", hands";
    for (int pos = 0; pos < game::kSlots; ++pos)
      if (s.getRealTurnPos(pos) != game::kNoPos) look += " " + std::to_string(s.handCount[pos]);
    if (s.hitSeq > 0 && look != w.look) p.out() << "move " << s.hitSeq << ": " << look << std::endl;
    w.look = std::move(look);
  }
  if (w.seatsShown && !s.is_playing && !w.endHash) w.endHash = s.hash();
  // Quitting in the middle of a game, as a player who closes the app: on its own turn, so that
  // no other player's move is on its way while the server takes the departure. Otherwise the
  // game may end on the server before a move this table has already applied.
  const Autopilot::Options& o = p.options();
  const bool ownTurn = s.turnPos == 0;
  if (s.is_playing && ownTurn && !w.backgroundDone && o.backgroundGame == p.results() + 1 &&
      s.hitSeq >= o.backgroundMove) {
    w.backgroundDone = true;
    p.out() << "autopilot: background at move " << s.hitSeq << " of game " << o.backgroundGame
            << std::endl;
    return p.toBackground();
  }
  if (s.is_playing && ownTurn && o.leaveGame == p.results() + 1 && s.hitSeq >= o.leaveMove) {
    printAccount(p);
    p.finish(0, "autopilot: quits at move " + std::to_string(s.hitSeq) + " of game " +
                    std::to_string(o.leaveGame));
    return true;
  }
  if (scene->scoreBoardShown()) {
    if (!w.boardShown) {
      w.boardShown = true;
      p.countResult();
      const Room& room = *session.currentRoom;
      const int winner = s.winnerSlot;
      const User* u = winner >= 0 && winner < Room::kSlots ? room.users[winner].get() : nullptr;
      const std::string hash = game::record::hashText(w.endHash.value_or(s.hash()));
      const int me = session.myPos;
      const bool won = winner == me || (s.is_team && winner >= 0 && (winner & 1) == (me & 1));
      p.out() << "result " << p.results() << ": slot " << winner << " wins"
              << (u ? " (" + u->nickname + ")" : "")
              << (won ? ", we won " + std::to_string(scene->table().experience()) + " exp"
                      : std::string(", we lost"))
              << ", table " << hash << std::endl;
    }
    // It plays on when the board's own timer closes it.
    return false;
  }
  w.boardShown = false;
  if (!s.is_playing) w.seatsShown = false;

  if (p.gamesDone()) {
    if (s.is_playing || w.leaving) return false;
    // In an item room the item board opens as the result board closes, over the exit button.
    if (scene->itemBoard()->isVisible()) p.touchPicture("item_select_ok.png");
    Node* exit = scene->button(GamePlayScene::kExitButton);
    if (!exit || !exit->isVisible()) return false;
    w.leaving = true;
    p.touch(exit);
    return true;
  }

  // The board hides the ready button and takes the touches meant for the cards; the room
  // starts once it is closed, so an idle player closes it between games with nothing taken.
  if (scene->itemBoard()->isVisible() && p.options().mode != AutopilotMode::Idle)
    return itemBoardStep(p, *scene);
  if (scene->itemBoard()->isVisible() && !s.is_playing) return p.touchPicture("item_select_ok.png");
  if (w.chatStage > 0 && w.chatStage < 4) return chatStep(p, *scene, w);
  if (!s.is_playing && !session.waitingReply) {
    if (o.addFriends && addFriendStep(p, w)) return true;
    if (o.invite && inviteStep(p, *scene, w)) return true;
  }
  if (!s.is_playing) return readyStep(p, *scene);
  if (w.chatStage == 0 && chatStep(p, *scene, w)) return true;

  if (p.options().mode == AutopilotMode::Idle) return false;
  if (!s.is_playing || s.turnPos != 0 || !s.inputEnabled ||
      scene->turnTimer() < GamePlayScene::kTick)
    return false;

  // The suit chooser after a 7.
  if (p.find(
          [](const Node* n) { return n->getTag() == 204 && dynamic_cast<const MenuItem*>(n); })) {
    int suit = w.suit;
    if (suit < 0 || suit > 3) suit = std::uniform_int_distribution<int>(0, 3)(p.random());
    Node* item = p.find([suit](const Node* n) {
      return n->getTag() == 204 + suit && dynamic_cast<const MenuItem*>(n);
    });
    if (!item) return false;
    p.out() << "autopilot: suit " << suit << std::endl;
    p.touch(item);
    w.suit = game::kNoSuit;
    return true;
  }

  if (itemUseStep(p, *scene)) return true;

  game::Move move;
  if (p.options().mode == AutopilotMode::Computer) {
    move = scene->table().computerMove(0);
  } else {
    game::HitData legal[game::GameTable::kMaxLegalMoves];
    const int all = scene->table().legalMoves(legal);
    const auto end = std::remove_if(legal, legal + std::max(all, 0),
                                    [](const game::HitData& h) { return !h.isCardPlay; });
    const int n = static_cast<int>(end - legal);
    if (n <= 0) return false;
    const game::HitData& h = legal[std::uniform_int_distribution<int>(0, n - 1)(p.random())];
    move = game::Move::fromWire(h.card, h.suit);
  }
  // The computer player's defence for an item this seat did not take: the turn's timer makes
  // its move instead.
  if (move.isItem()) return false;
  if (move.kind == game::Move::Kind::Draw) {
    MenuItem* deck = scene->deckButton();
    if (!deck || !deck->isVisible()) return false;
    p.out() << "autopilot: " << moveText(move, p.options().codes) << std::endl;
    p.touch(deck);
    return true;
  }
  // The first tap raises the card, the second plays it.
  for (int tap = 0; tap < 2; ++tap) {
    const std::optional<Vec2> point = openPointOf(*scene, move.card);
    if (!point) return tap > 0;
    if (tap == 0) p.out() << "autopilot: " << moveText(move, p.options().codes) << std::endl;
    p.touchAt(*point);
    if (!scene->table().state().is_playing) break;
  }
  w.suit = move.suit;
  return true;
}

}  // namespace

std::string cardText(int code, bool codes) {
  if (codes) return std::to_string(code);
  if (!game::isCard(code)) return "-";
  if (game::isJoker(code)) return code == game::kJoker5 ? "흑백 조커" : "컬러 조커";
  static const char* const kRanks[] = {"A", "2", "3",  "4", "5", "6", "7",
                                       "8", "9", "10", "J", "Q", "K"};
  return std::string(kSuitSigns[game::getCardColor(code)]) + kRanks[game::getCardNumber(code)];
}

void addTableSteps(Autopilot& pilot) {
  auto watch = std::make_shared<TableWatch>();
  pilot.setStep(Screen::Table, [watch](Autopilot& p) { return tableStep(p, *watch); });
}

}  // namespace client
