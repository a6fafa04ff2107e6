/*
 * Builds a chat strip and a full-height chat panel over the table, and moves lines between the
 * edit box, the network and a scrolling list. Text typed by the player goes out through send() and
 * is not stored there; received() alone adds to lines_, then refreshes the bar's labels and the
 * list. The list holds no text of its own: it asks this node for cells, which are filled from
 * lines_ by index. toAll_ decides at sending time whom a line reaches.
 */
#include "client/table/table_chat.h"

#include "client/app/app_delegate.h"
#include "client/model/room.h"
#include "client/model/session.h"
#include "client/net/network_link.h"
#include "client/net/requests.h"
#include "engine/layer.h"
#include "engine/menu.h"
#include "engine/menu_item.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "protocol/messages.h"

namespace client {

using engine::Vec2;

namespace {

constexpr const char* kFont = "fonts/NanumGothicBold.ttf";

// Shared by the bar and the list rows; the fixed height of 30 matches the row height the table
// view is given.
engine::Label* line(const std::string& text, float width, engine::TextHAlignment align,
                    const engine::Color4B& colour) {
  engine::Label* l = engine::Label::createWithTTF(text, kFont, 16, engine::Size(width, 30), align,
                                                  engine::TextVAlignment::CENTER);
  l->setTextColor(colour);
  return l;
}

const engine::Color4B kYellow(255, 255, 0, 255);
const engine::Color4B kWhite(255, 255, 255, 255);

}  // namespace

// Two-step creation: until autorelease() nobody else owns the object, so a failed build must
// delete it here. Afterwards the caller has to add it to a parent or retain it, or the pool frees
// it.
TableChat* TableChat::create(float xOffset, bool team) {
  auto* chat = new TableChat();
  if (!chat->build(xOffset, team)) {
    delete chat;
    return nullptr;
  }
  chat->autorelease();
  return chat;
}

bool TableChat::build(float X, bool team) {
  if (!Node::init()) return false;
  // X widens both sides, so X = 40 gives 880; the right-hand items below add the same 2 * X to
  // stay at the edge.
  const float width = 800 + 2 * X;
  bar_ = engine::LayerColor::create(engine::Color4B(0, 0, 0, 80), width, 40);
  bar_->setPosition(Vec2(0, 0));
  addChild(bar_);
  auto* openItem = engine::MenuItemImage::create("chat_all0.png", "chat_all1.png",
                                                 [this](engine::Ref*) { open(); });
  openItem->setAnchorPoint(Vec2(0, 0));
  openItem->setPosition(Vec2(0, 0));
  openButton_ = openItem;
  engine::Menu* barMenu = engine::Menu::create(openItem, nullptr);
  barMenu->setPosition(Vec2(0, 0));
  bar_->addChild(barMenu, 1);
  // The speaker ends where his line begins, clear of the local player's name under the bar's
  // left end; both have a dark rim for the light cards the bar may lie over.
  lastNick_ = line("", 160, engine::TextHAlignment::RIGHT, kYellow);
  lastNick_->enableOutline(engine::Color4B(0, 0, 0, 255), 1);
  lastNick_->setPosition(Vec2(150, 20));
  bar_->addChild(lastNick_, 3);
  // Starting at 230, the label ends at 230 + 570 + 2 * X, exactly the bar's right edge.
  lastLine_ = line("", 570 + 2 * X, engine::TextHAlignment::LEFT, kWhite);
  lastLine_->enableOutline(engine::Color4B(0, 0, 0, 255), 1);
  lastLine_->setAnchorPoint(Vec2(0, 0.5f));
  lastLine_->setPosition(Vec2(230, 20));
  bar_->addChild(lastLine_, 3);

  window_ = engine::LayerColor::create(engine::Color4B(0, 0, 0, 126), width, 480);
  window_->setVisible(false);
  addChild(window_);
  auto* closeItem = engine::MenuItemImage::create("chat_close0.png", "chat_close1.png",
                                                  [this](engine::Ref*) { close(); });
  closeItem->setAnchorPoint(Vec2(0, 0));
  closeItem->setPosition(Vec2(0, 0));
  engine::Label* toggleText = engine::Label::createWithTTF("ALL", kFont, 24);
  toggleText->setTextColor(kWhite);
  team_ = engine::MenuItemLabel::create(toggleText, [this](engine::Ref*) { toggleTeam(); });
  team_->setAnchorPoint(Vec2(1, 0.5f));
  team_->setPosition(Vec2(790 + 2 * X, 20));
  // Hidden outside team rooms, where the player then has no button to turn toAll_ off.
  team_->setVisible(team);
  engine::Menu* windowMenu = engine::Menu::create(closeItem, team_, nullptr);
  windowMenu->setPosition(Vec2(0, 0));
  window_->addChild(windowMenu, 1);

  // The box starts at 72, so in a team room it ends at 712 + 2 * X and leaves room for the toggle,
  // whose right edge is at 790 + 2 * X; otherwise it runs on to 792 + 2 * X.
  edit_ = engine::EditBox::create(engine::Size((team ? 640 : 720) + 2 * X, 40), "yellow_edit.png");
  edit_->setAnchorPoint(Vec2(0, 0));
  edit_->setPosition(Vec2(72, 0));
  edit_->setPlaceHolder("");
  edit_->setFontColor(engine::Color3B(0, 0, 0));
  edit_->setOpacity(156);
  edit_->setFont(kFont, 16);
  edit_->setMaxLength(kMaxLength);
  edit_->setText("");
  edit_->setInputMode(engine::EditBox::InputMode::SINGLE_LINE);
  edit_->setReturnType(engine::EditBox::KeyboardReturnType::DONE);
  edit_->setDelegate(this);
  window_->addChild(edit_);

  // 440 high from y 40, the list fills the 480 window above the row of controls.
  history_ = engine::TableView::create(this, engine::Size(width, 440));
  history_->setDirection(engine::ScrollView::Direction::VERTICAL);
  history_->setDelegate(this);
  history_->setTag(kHistoryTag);
  history_->setPosition(Vec2(0, 40));
  window_->addChild(history_, 2);
  return true;
}

// Bar and window are switched together, here and in close(), so one of them is showing at a time.
void TableChat::open() {
  bar_->setVisible(false);
  window_->setVisible(true);
}

void TableChat::close() {
  window_->setVisible(false);
  bar_->setVisible(true);
}

void TableChat::toggleTeam() {
  toAll_ = !toAll_;
  // The item hands back its label as a general node, hence the cast; the flag has already changed
  // whatever the cast yields.
  if (auto* text = dynamic_cast<engine::Label*>(team_->getLabel()))
    text->setString(toAll_ ? "ALL" : "TEAM");
}

void TableChat::editBoxReturn(engine::EditBox*) { send(); }

void TableChat::send() {
  const std::string text = edit_->getText();
  AppDelegate* app = AppDelegate::getInstance();
  if (!text.empty() && app && app->network()) {
    Session& session = app->session();
    if (toAll_) {
      app->network()->send(requests::chatting(session, text, false));
    } else if (session.currentRoom &&
               session.currentRoom->users[(session.myPos + 2) % Room::kSlots]) {
      // The partner sits across the table; with nobody there the line goes nowhere.
      app->network()->send(requests::chatting(session, text, true));
    }
  }
  // Cleared on every path, including when nothing was sent.
  edit_->setText("");
}

void TableChat::received(const std::string& nickname, const std::string& text) {
  // Inserting at the front keeps index 0 the newest line, so a row's index is also its place in
  // lines_.
  lines_.insert(lines_.begin(), ChatData::create(nickname, text));
  lastNick_->setString(nickname);
  lastLine_->setString(text);
  history_->reloadData();
  const Vec2 offset = history_->getContentOffset();
  // Only a negative offset is scrolled back to 0, with animation. Rows are 30 high, so the 15th
  // makes 450 and outgrows the 440 view.
  if (offset.y < 0) history_->setContentOffset(Vec2(offset.x, 0), true);
}

engine::TableViewCell* TableChat::tableCellAtIndex(engine::TableView* table, ssize_t idx) {
  const ChatData& data = *lines_[static_cast<std::size_t>(idx)];
  // A recycled cell still carries its two labels and old text, so labels are made only for a new
  // cell, while both strings are set every time.
  engine::TableViewCell* cell = table->dequeueCell();
  if (!cell) {
    cell = engine::TableViewCell::create();
    engine::Label* speaker = line("", 160, engine::TextHAlignment::CENTER, kYellow);
    speaker->setPosition(Vec2(90, 15));
    cell->addChild(speaker, 0, kSpeakerTag);
    engine::Label* text = line("", 630, engine::TextHAlignment::LEFT, kWhite);
    text->setAnchorPoint(Vec2(0, 0.5f));
    text->setPosition(Vec2(170, 15));
    cell->addChild(text, 0, kTextTag);
  }
  cell->getChildByTag<engine::Label>(kSpeakerTag)->setString(data.getNickName());
  cell->getChildByTag<engine::Label>(kTextTag)->setString(data.getChat());
  return cell;
}

}  // namespace client
