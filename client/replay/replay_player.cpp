/*
 * Plays a game log on the real table by feeding the network message handlers the messages a server
 * would have sent. install() puts the table in place of the intro screen and hooks frame() into
 * the director; from then on frame() drives everything, sending one line at a time once the table
 * has come to rest and comparing table hashes before the next. sent_ counts the lines sent and
 * checked_ those compared, so checked_ never passes sent_. Keys set flags or rebuild the table. A
 * step back makes a fresh table and replays the log up to the wanted line.
 */
#include "client/replay/replay_player.h"

#include <cinttypes>
#include <cstdio>

#include "client/app/app_delegate.h"
#include "client/app/screen_tags.h"
#include "client/model/room.h"
#include "client/model/user.h"
#include "client/net/game_network.h"
#include "client/net/message_handlers.h"
#include "client/table/game_play_scene.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/log.h"
#include "engine/scene.h"

namespace client {

namespace {

constexpr const char* kPoller = "ReplayPlayer";
// Tickets everyone holds before the entry fee: only the counter on screen shows them.
constexpr int kTickets = 1000;
// The connection is never opened: the log stands in for the server.
constexpr const char* kNowhere = "ws://127.0.0.1:9";

// msg must already be JSON text; it is inserted as it stands, without quoting or escaping.
std::string envelope(const std::string& msg) { return "{\"err\":0,\"msg\":" + msg + "}"; }

std::string hex(std::uint64_t h) {
  // Sixteen hex digits and the terminator need 17 bytes.
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
  return buf;
}

}  // namespace

ReplayPlayer::ReplayPlayer(AppDelegate& app, ReplayLog log, Options options)
    : app_(app), log_(std::move(log)), options_(options) {
  // A negative seat option means the seat the log was written from.
  seat_ = options_.seat >= 0 ? options_.seat : log_.deal.room.myPos;
}

// The poller holds a pointer to this object, so it must not outlive it.
ReplayPlayer::~ReplayPlayer() { engine::Director::getInstance()->removeFramePoller(kPoller); }

// A negative seat passes, since it asks for the log's own. An empty slot has to be refused before
// the table is made, because makeTable() copies the user sitting there.
std::string ReplayPlayer::checkSeat(const ReplayLog& log, int seat) {
  if (seat < 0) return "";
  if (seat >= game::kSlots) return "--seat: a slot 0-3 (got " + std::to_string(seat) + ")";
  if (log.deal.room.seats[seat] == '-')
    return "--seat: slot " + std::to_string(seat) + " is an empty seat in this log";
  return "";
}

// Call this after the backend exists, since creating one resets the director and would drop the
// poller.
void ReplayPlayer::install() {
  app_.setScreenFactory(Screen::Intro, [this] { return makeTable(); });
  engine::Director::getInstance()->addFramePoller(kPoller, [this] { frame(); });
}

engine::Scene* ReplayPlayer::makeTable() {
  // A step back comes through here again and keeps the network made the first time.
  if (!app_.network()) app_.createNetwork(kNowhere);
  Session& session = app_.session();
  const game::RoomSetup& setup = log_.deal.room;
  RoomPtr room = Room::create();
  room->max_user_count = game::kSlots;
  room->owner_pos = setup.ownerPos;
  room->win_pos = setup.winPos;
  room->dummy_play_pos = setup.dummyPlayPos;
  room->coin = setup.fee;
  room->channel_idx = setup.channel;
  room->is_item = setup.items;
  room->is_team = setup.team;
  for (int s = 0; s < game::kSlots; ++s) {
    // An empty seat gets no user and is left out of both counts.
    if (setup.seats[s] == '-') continue;
    UserPtr u = User::create();
    u->nickname = log_.seats[s].nickname;
    u->char_seq = log_.seats[s].charSeq;
    u->user_seq = static_cast<std::int32_t>(log_.seats[s].userSeq);
    u->is_dummy = log_.deal.isDummy[s];
    u->coin = kTickets;
    room->users[s] = u;
    room->userSeqs[s] = u->user_seq;
    ++room->user_count;
    room->dummy_count += u->is_dummy ? 1 : 0;
  }
  session.currentRoom = room;
  session.myPos = seat_;
  session.currentChannelIdx = setup.channel;
  // A copy of the seat's user, not the same object, so later changes to the one in the room do not
  // show up here.
  session.user = User::create();
  *session.user = *room->users[seat_];
  session.myItems.clear();

  engine::Scene* scene = GamePlayScene::createScene();
  if (!scene) return nullptr;
  table_ = dynamic_cast<GamePlayScene*>(scene->getChildByTag(screen::kMainLayerTag));
  if (!table_) return nullptr;
  table_->setWatchOnly(true);
  // Nobody chooses items in a replay: the uses come from the log.
  if (setup.items) table_->hideItemSelectBoard();
  // frame() compares this with the running scene, and so leaves the new table alone until the
  // director has switched to it.
  scene_ = scene;
  // Makes frame() deal to this table when it first runs, and makes stepBack() ignore key presses
  // until then.
  started_ = false;

  auto* keys = engine::EventListenerKeyboard::create();
  keys->onKeyPressed = [this](engine::EventKeyboard::KeyCode key, engine::Event*) {
    using K = engine::EventKeyboard::KeyCode;
    if (key == K::KEY_SPACE) togglePause();
    if (key == K::KEY_RIGHT_ARROW) stepForward();
    if (key == K::KEY_LEFT_ARROW) stepBack();
  };
  // Bound to the scene, the listener goes with it when a step back replaces the table.
  scene->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, scene);
  return scene;
}

void ReplayPlayer::togglePause() {
  paused_ = !paused_;
  say(paused_ ? "paused" : "playing");
}

// Only asks for the step; frame() sends the line once the table is at rest. Presses made before
// that merge into one step.
void ReplayPlayer::stepForward() {
  if (sent_ < log_.lines.size()) stepWanted_ = true;
}

void ReplayPlayer::stepBack() {
  if (!started_) return;  // a table is still being made
  // Moves are not undone; the log is replayed with one line fewer. After five sent lines the
  // target is 4, and with none sent the game is just dealt again.
  restart(sent_ > 0 ? sent_ - 1 : 0);
}

// Resets all progress through the log but leaves paused_ alone, so stepping back while paused
// stays paused on the new table.
void ReplayPlayer::restart(std::size_t target) {
  fastForwardTo_ = target;
  sent_ = checked_ = 0;
  finished_ = false;
  finalHash_.reset();
  desyncLine_.reset();
  stepWanted_ = false;
  waited_ = 0;
  // The old table leaves at the frame's end; this one is fed once it runs, so only one of
  // them ever hears the log.
  if (engine::Scene* scene = makeTable()) engine::Director::getInstance()->replaceScene(scene);
}

void ReplayPlayer::say(const std::string& text) {
  engine::log("replay: %s", text.c_str());
  if (options_.out) *options_.out << "replay: " << text << '\n' << std::flush;
}

bool ReplayPlayer::atRest() const {
  const game::GameTable& t = table_->table();
  return !t.animating() && !t.itemEffectRunning() && t.hitQueueSize() == 0;
}

// Deals the game and, for a target above 0, runs through that many lines within this one call. The
// messages go in the order start, then cards. Each slot's counter begins at the tickets less the
// fee: a fee of 3 leaves 997.
void ReplayPlayer::start(std::size_t fastForwardTo) {
  MessageHandlers& handlers = static_cast<GameNetwork*>(app_.network())->handlers();
  std::string coins = "[";
  std::string cards = "[";
  for (int s = 0; s < game::kSlots; ++s)
    coins += (s ? "," : "") + std::to_string(kTickets - log_.deal.room.fee);
  for (int i = 0; i < game::kDeckSize; ++i)
    cards += (i ? "," : "") + std::to_string(log_.deal.deck[i]);
  const bool fast = fastForwardTo > 0;
  table_->setAnimationsSkipped(fast);
  handlers.gameStart(envelope("{\"coins\":" + coins + "]}"));
  handlers.getCards(envelope("{\"cards\":" + cards + "]}"));
  if (fast) {
    table_->table().settle();
    // No frame passes inside this loop, so the table is settled after each line before the next is
    // sent.
    while (sent_ < fastForwardTo) {
      send(log_.lines[sent_++]);
      table_->table().settle();
    }
    // Lines replayed this way count as checked, so their hashes are not compared again. With a
    // target of 4, indexes 0 to 3 were sent, and the message below names the line at index 3.
    checked_ = sent_;
    table_->setAnimationsSkipped(false);
    say("back at line " + std::to_string(log_.lines[sent_ - 1].number));
  }
  started_ = true;
}

// Rebuilds the server's message for one log line and passes it to the matching handler: a
// departure, an item use or a card.
void ReplayPlayer::send(const ReplayLog::Line& line) {
  MessageHandlers& handlers = static_cast<GameNetwork*>(app_.network())->handlers();
  char buf[256];
  if (line.line.left) {
    // The server's 2016 carries the room as it is after the departure.
    const Room& r = *app_.session().currentRoom;
    // The room still counts the leaver at this point, so user_count is sent one lower, 3 for a
    // room of 4. The dummy_play_pos comes from the log line, not from the room.
    std::snprintf(buf, sizeof buf,
                  "{\"pos\":%d,\"room\":{\"channel_idx\":%d,\"max_user_count\":%d,"
                  "\"user_count\":%d,\"dummy_count\":%d,\"is_playing\":true,\"owner_pos\":%d,"
                  "\"win_pos\":%d,\"dummy_play_pos\":%d,\"coin\":%d,\"is_item\":%s,"
                  "\"is_team\":%s}}",
                  line.line.left->slot, r.channel_idx, r.max_user_count, r.user_count - 1,
                  r.dummy_count, r.owner_pos, r.win_pos, line.line.left->dummyPlayPos, r.coin,
                  r.is_item ? "true" : "false", r.is_team ? "true" : "false");
    handlers.gameExitPers(envelope(buf));
    return;
  }
  const game::Report& m = line.line.move;
  if (m.isItem) {
    std::snprintf(buf, sizeof buf,
                  "{\"hit_seq\":%d,\"pos\":%d,\"item_seq\":%d,\"card0\":%d,\"card1\":%d,"
                  "\"is_dummy\":%s}",
                  m.seq, m.slot, m.item, m.card0, m.card1, m.isDummy ? "true" : "false");
    handlers.useItem(envelope(buf));
  } else {
    // The four numbers are told apart by position alone: sequence, slot, card, suit.
    std::snprintf(buf, sizeof buf, "{\"hit_card\":[%d,%d,%d,%d]}", m.seq, m.slot, m.card, m.suit);
    handlers.hitCard(envelope(buf));
  }
}

// Meaningful only with the table at rest, when the line's effects are complete. A line without a
// hash passes unchecked. A mismatch pauses the replay but does not end it: space resumes it.
void ReplayPlayer::checkHash(std::size_t index) {
  const ReplayLog::Line& line = log_.lines[index];
  if (!line.hash) return;
  const std::uint64_t mine = table_->table().state().hash();
  if (mine == *line.hash) return;
  desyncLine_ = line.number;
  paused_ = true;
  say("line " + std::to_string(line.number) + ": the table's hash " + hex(mine) +
      " differs from the log's " + hex(*line.hash) + "; a desync began here (paused)");
}

void ReplayPlayer::frame() {
  engine::Director* director = engine::Director::getInstance();
  // After a step back the old scene may still be running; nothing is sent until the new one has
  // taken over.
  if (!scene_ || director->getRunningScene() != scene_) return;
  if (!started_) {
    start(fastForwardTo_);
    return;
  }
  // Everything below needs a resting table: the hash comparison, the verdict and the next line.
  if (!atRest()) return;
  while (checked_ < sent_) checkHash(checked_++);
  // Stands before the pause test, so the verdict is given even when the last line's mismatch has
  // just paused the replay.
  if (sent_ == log_.lines.size()) {
    // The verdict is given once, though this branch runs on each resting frame from here on.
    if (!finished_) {
      finished_ = true;
      finalHash_ = table_->table().state().hash();
      std::string verdict = "the end of the log: table hash " + hex(*finalHash_);
      if (auto last = log_.lastHash())
        verdict += *last == *finalHash_ ? ", as the log's" : ", the log's is " + hex(*last);
      say(verdict);
    }
    // The result board has its time on screen before the replay ends.
    if (options_.endWhenFinished && !table_->scoreBoardShown()) director->end();
    return;
  }
  // A requested step gets through the pause, and below it also skips the waiting time.
  if (paused_ && !stepWanted_) return;
  // Time adds up only on frames that get this far, so kPace is the gap after a move has come to
  // rest, not the time from one move to the next.
  waited_ += director->getDeltaTime();
  if (waited_ < kPace && !stepWanted_) return;
  waited_ = 0;
  stepWanted_ = false;
  // sent_ now runs one ahead of checked_, and the hash of this line is compared on the next frame
  // that finds the table at rest.
  send(log_.lines[sent_++]);
}

}  // namespace client
