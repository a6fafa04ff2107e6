/*
 * Lets the player type a nickname and pick a character, then stores both in the session once the
 * server has agreed. init() fills the form from the session's user; touching a picture changes
 * selected_, and save() sends that with the text of the edit box. The answer comes back as a
 * custom event to registered(), which writes the box text and selected_ into the user. The event
 * listener and the loading overlay exist between onEnter() and onExit(), while firstRegistration_,
 * fixed in init(), decides which ways out there are.
 */
#include "client/social/profile_scene.h"

#include "client/app/app_delegate.h"
#include "client/app/layout.h"
#include "client/app/loading.h"
#include "client/app/popup_box.h"
#include "client/app/preference_keys.h"
#include "client/app/screen_tags.h"
#include "client/net/custom_events.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/menu_item.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/scale9_sprite.h"
#include "engine/ui/sprite.h"
#include "protocol/messages.h"

namespace client {

using namespace engine;

namespace {
constexpr const char* kFont = "fonts/NanumGothicBold.ttf";

std::string characterPicture(int i) { return "c_" + std::to_string(i) + ".png"; }
}  // namespace

Scene* ProfileScene::createScene() { return sceneWithMainLayer<ProfileScene>(); }

ProfileScene* ProfileScene::create() { return createAutoreleased<ProfileScene>(); }

bool ProfileScene::init() {
  if (!Layer::init()) return false;
  app_ = AppDelegate::getInstance();
  // The other methods use app_ without a test, so a missing application has to end here.
  if (!app_) return false;
  const User& user = *app_->session().user;
  // Read once: registered() fills in the nickname before it looks at this flag, so the nickname
  // itself could no longer tell a new account from a changed one.
  firstRegistration_ = user.nickname.empty();
  selected_ = user.char_seq;
  const float x = static_cast<float>(app_->session().xOffset);

  const Vec2 middle(0.5f, 0.5f);
  addSprite(this, "edit_char_bg.png", middle, Vec2(x + 400, 166), 0)->setScale(1.05f);
  addSprite(this, x == 0 ? "edit_bg.png" : "edit_bg_hd.png", Vec2(0, 0), Vec2(0, 0), 0);
  addSprite(this, "title_bg.png", middle, Vec2(x + 400, 442), 0);
  Label* title = Label::createWithTTF("닉네임 등록", kFont, 34);
  title->setPosition(Vec2(x + 400, 442));
  addChild(title, 1);

  character_ = addSprite(this, characterPicture(selected_), middle, Vec2(105, 315), 1);
  for (Vec2 at : {Vec2(50, 360), Vec2(160, 360), Vec2(50, 270), Vec2(160, 270)}) {
    addSprite(this, "mainboard_char_dot.png", middle, at, 1);
  }

  editBox_ = EditBox::create(Size(x + 580, 60), "yellow_edit.png");
  editBox_->setAnchorPoint(Vec2(0, 0.5f));
  editBox_->setPosition(Vec2(170, 315));
  editBox_->setPlaceHolder("닉네임 입력 후, 키보드의 완료(Done)버튼를 누르세요.");
  editBox_->setFontColor(Color3B::BLACK);
  editBox_->setFont(kFont, 20);
  editBox_->setPlaceholderFont(kFont, 20);
  editBox_->setMaxLength(kMaxNickname);
  editBox_->setInputMode(EditBox::InputMode::SINGLE_LINE);
  editBox_->setReturnType(EditBox::KeyboardReturnType::DONE);
  editBox_->setText(user.nickname);
  editBox_->setDelegate(this);
  addChild(editBox_, 2);

  MenuItemImage* ok =
      MenuItemImage::create("btn_ok.png", "btn_ok_selected.png", [this](Ref* s) { save(s); });
  ok->setScale(1.2f);
  ok->setPosition(Vec2(x + 400, 60));
  Menu* okMenu = Menu::create(ok, nullptr);
  okMenu->setPosition(Vec2(0, 0));
  addChild(okMenu, 1);

  // close() pops without asking, so leaving the button out is what holds a new account on this
  // screen; onBackKey() makes its own test.
  if (!firstRegistration_) {
    MenuItemImage* home =
        MenuItemImage::create("button_home.png", "button_home.png", [this](Ref* s) { close(s); });
    home->setAnchorPoint(Vec2(0, 0.5f));
    home->setPosition(Vec2(0, 442));
    Menu* homeMenu = Menu::create(home, nullptr);
    homeMenu->setPosition(Vec2(0, 0));
    addChild(homeMenu, 1);
  }

  TableView* table = TableView::create(this, Size(700, 150));
  table->setDirection(ScrollView::Direction::HORIZONTAL);
  table->setPosition(Vec2(x + 46, 94));
  table->setDelegate(this);
  addChild(table, 2);
  // 46 cells of 147 make a strip 6762 wide, scrolled sideways in a window of 700.
  table->reloadData();

  listenForBackKey(this, [this] { onBackKey(); });
  return true;
}

void ProfileScene::onEnter() {
  Layer::onEnter();
  app_->addCustomEventListener(events::kChangeNickname,
                               [this](EventCustom* event) { registered(event); });
  // The reference in loading_ is dropped in onExit(), hence the null tests in save() and
  // registered().
  loading_ = Loading::create();
  loading_->setVisible(false);
  addChild(loading_.get(), screen::kLoadingTag, screen::kLoadingTag);
}

void ProfileScene::onExit() {
  app_->removeCustomEventListeners(events::kChangeNickname);
  if (loading_) {
    loading_->removeFromParent();
    loading_ = nullptr;
  }
  Layer::onExit();
}

void ProfileScene::save(Ref*) {
  const std::string text = editBox_->getText();
  if (text.empty()) {
    PopupBox* box = PopupBox::create();
    box->showMessage("닉네임을 입력하세요.");
    addChild(box, screen::kMessageZ);
    return;
  }
  if (loading_) loading_->setVisible(true);
  // Only the character changed: an empty nickname tells the server to keep the current one.
  const std::string& current = app_->session().user->nickname;
  if (NetworkLink* net = app_->network()) {
    net->send(protocol::msg::RegNicknameRequest{text == current ? std::string() : text, selected_});
  }
}

void ProfileScene::registered(EventCustom* event) {
  if (loading_) loading_->setVisible(false);
  const char* data = static_cast<const char*>(event->getUserData());
  // "1" alone means accepted. Anything else, null included, leaves the session untouched and the
  // form open for another try.
  if (!data || std::string(data) != "1") return;
  User& user = *app_->session().user;
  user.nickname = editBox_->getText();
  user.char_seq = selected_;
  // Replacing the scene leaves no registration screen to come back to, whereas a change made later
  // keeps the form open and just reports success.
  if (firstRegistration_) {
    if (Scene* main = app_->createScreen(Screen::Main)) Director::getInstance()->replaceScene(main);
    return;
  }
  Preferences::getInstance()->setBoolForKey(prefs::kChangeNickname, true);
  app_->presenter().showMessage("등록되었습니다.");
}

void ProfileScene::close(Ref*) { Director::getInstance()->popScene(); }

void ProfileScene::onBackKey() {
  if (!firstRegistration_ && !app_->session().user->nickname.empty()) {
    Director::getInstance()->popScene();
  }
}

Size ProfileScene::cellSizeForTable(TableView*) { return Size(147, 150); }

ssize_t ProfileScene::numberOfCellsInTableView(TableView*) { return kCharacters; }

TableViewCell* ProfileScene::tableCellAtIndex(TableView* table, ssize_t idx) {
  // A reused cell still carries the picture of its former index, so it is emptied before the new
  // one goes in.
  TableViewCell* cell = table->dequeueCell();
  if (!cell) cell = TableViewCell::create();
  cell->removeAllChildren();
  Sprite* picture = Sprite::create(characterPicture(static_cast<int>(idx)));
  picture->setAnchorPoint(Vec2(0, 0));
  picture->setPosition(Vec2(0, 0));
  cell->addChild(picture, 0, kCellPictureTag);
  return cell;
}

// Changes the preview and selected_ for indexes 0 to 45. Nothing is sent before save(), and the
// session's user keeps the old character until registered().
void ProfileScene::tableCellTouched(TableView*, TableViewCell* cell) {
  const int idx = static_cast<int>(cell->getIdx());
  if (idx < 0 || idx >= kCharacters) return;
  selected_ = idx;
  character_->setTexture(characterPicture(idx));
}

void ProfileScene::editBoxEditingDidBegin(EditBox*) { log("editBoxEditingDidBegin"); }

void ProfileScene::editBoxEditingDidEnd(EditBox*) { log("editBoxEditingDidEnd"); }

void ProfileScene::editBoxTextChanged(EditBox* box, const std::string& text) {
  log("%s %s", box->getText().c_str(), text.c_str());
}

void ProfileScene::editBoxReturn(EditBox* box) { log("%s", box->getText().c_str()); }

}  // namespace client
