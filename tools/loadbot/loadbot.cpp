// cardhall-loadbot: thousands of protocol-level players from one process, four to a room,
// playing legal moves with the rules core, to measure what the server sustains.
//
// Every bot logs in by device, the first of each four makes a 4-seat room in channel 1 with
// no fee (or --fee's), the others join and press ready, and the owner starts as soon as all
// are ready, game after game. Each bot keeps its own copy of the table, moves when its turn
// comes (after --think milliseconds) with the first card that follows or else a draw, and
// applies the moves the server relays. Bots of one room share a thread, so the time from a
// move's send to its arrival at each other bot is measured on one clock without locks.
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cardhall_version.h"
#include "game/driver.h"
#include "game/game_record.h"
#include "game/game_table.h"
#include "protocol/engine_io.h"
#include "protocol/error_code.h"
#include "protocol/field.h"
#include "protocol/message_id.h"
#include "protocol/messages.h"
#include "protocol/socket_io.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace msg = protocol::msg;

// One copy is filled by parse() and then shared by const reference with every bot, so after the
// threads start it is only read.
struct Options {
  std::string host = "127.0.0.1";
  std::string port = "3003";
  // Taken in whole rooms: main divides by four and drops the remainder, so 2002 gives 500 rooms
  // and 2000 bots.
  int bots = 2000;
  int threads = 2;
  double seconds = 20;
  int thinkMs = 0;
  double warmup = 3;
  std::string tag = "lb";
  int fee = 0;  // the entry fee of every room (channel 1: 0, 1 or 3)
  // --ports P,Q,...: several entrances (processes, or a balancer's frontends each bound to one
  // process). Every other room has its four bots spread over them, the rest one entrance
  // each, so that relays within one process and across processes are timed side by side.
  std::vector<std::string> ports;
};

// There is one of these per thread, written by the bots of that thread with plain increments.
// Another thread must not read it directly; main posts a function to the owning io_context and
// waits for it.
struct Stats {
  std::uint64_t loggedIn = 0, movesSent = 0, deliveries = 0, gamesFinished = 0, desyncs = 0,
                errors = 0, dropped = 0;
  std::vector<float> latencyMs;
  std::vector<float> spreadLatencyMs;  // in rooms whose bots came in by different entrances
};

struct Room;

// A bot must be created through make_shared, because each asynchronous handler captures
// shared_from_this() to keep the bot alive until the handler has run or been discarded. All of its
// members are used from the one thread that runs its io_context, apart from start(), which main
// calls before that thread exists.
class Bot : public std::enable_shared_from_this<Bot> {
 public:
  Bot(net::io_context& io, const Options& o, Room& room, int index, int seat, Stats& stats)
      : io_(io),
        opt_(o),
        room_(room),
        index_(index),
        seat_(seat),
        stats_(stats),
        ws_(io),
        think_(io) {}

  void start(const tcp::endpoint& ep);
  void joinRoom(int idx);
  // The flag is set before the socket closes, so the pending read that fails as a result is not
  // counted as a lost connection. The error code overload keeps a failing close from throwing.
  void close() {
    closing_ = true;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }
  bool loggedIn = false;
  // Together with loggedIn this tells the room's maker which mates are still waiting to be called
  // in; see the make-room reply in onEvent.
  bool inRoom = false;

 private:
  void read();
  void onText(const std::string& text);
  void onEvent(int id, const std::string& arg);
  template <protocol::schema::Record M>
  void emit(const M& m);
  // A reply's "msg" read strictly; a malformed one counts as an error.
  template <protocol::schema::Record M>
  std::optional<M> read(int id, const rapidjson::Value& body);
  void send(std::string text);
  void writeNext();
  void dealt(const std::vector<std::int32_t>& cards);
  void maybeMove();
  void move();
  void gameEnded();

  net::io_context& io_;
  const Options& opt_;
  Room& room_;
  int index_;
  int seat_;  // the seat it is meant to take; the server's answer is `slot_`
  // Stays -1 until the reply to making or joining a room arrives.
  int slot_ = -1;
  Stats& stats_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buf_;
  // The front element is the text being written and has to stay in place until that write
  // completes. Appending to a deque does not move its existing elements, so send() may add more
  // meanwhile.
  std::deque<std::string> out_;
  bool writing_ = false;
  net::steady_timer think_;
  // True from the moment a move is scheduled until move() begins, which limits a bot to one
  // scheduled move at a time.
  bool thinking_ = false;
  game::GameTable table_;
  bool playing_ = false;
  int winPos_ = 0;  // the last winner moves first in the next game
  bool closing_ = false;
};

// The state four bots share. Each bot keeps a reference to its Room, so a Room must not change
// address while its bots live; main therefore holds rooms by unique_ptr.
struct Room {
  // Zero means that no room has been made yet.
  int idx = 0;
  bool spread = false;
  std::vector<std::shared_ptr<Bot>> bots;
  // One bit per slot, 1 << pos, kept by the bot in slot 0 and emptied each time it starts a game.
  int readyMask = 0;
  bool measuring = false;
  std::unordered_map<int, Clock::time_point> sentAt;  // hit_seq -> when its move left
};

// Connects, performs the WebSocket handshake and then starts the read loop. Nothing is sent from
// here: the first message goes out when onText sees the server's open packet. A failure at either
// step counts as one error and leaves the bot idle, without a retry.
void Bot::start(const tcp::endpoint& ep) {
  auto self = shared_from_this();
  beast::get_lowest_layer(ws_).async_connect(ep, [self](beast::error_code ec) {
    if (ec) {
      ++self->stats_.errors;
      std::fprintf(stderr, "loadbot %d: connect: %s\n", self->index_, ec.message().c_str());
      return;
    }
    // Without this, Nagle's algorithm could hold back small frames, and the wait would show up in
    // the measured latency.
    beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true));
    beast::get_lowest_layer(self->ws_).expires_never();
    self->ws_.async_handshake(self->opt_.host, "/socket.io/?EIO=4&transport=websocket",
                              [self](beast::error_code ec2) {
                                if (ec2) {
                                  ++self->stats_.errors;
                                  std::fprintf(stderr, "loadbot %d: handshake: %s\n", self->index_,
                                               ec2.message().c_str());
                                  return;
                                }
                                self->ws_.text(true);
                                self->read();
                              });
  });
}

// Keeps exactly one read pending: the next is issued only after onText returns, so events are
// applied to the table in the order they arrived. An error ends the loop for good.
void Bot::read() {
  auto self = shared_from_this();
  ws_.async_read(buf_, [self](beast::error_code ec, std::size_t) {
    if (ec) {
      if (!self->closing_) {
        ++self->stats_.dropped;
        if (self->stats_.dropped < 5)
          std::fprintf(stderr, "loadbot %d: connection lost: %s\n", self->index_,
                       ec.message().c_str());
      }
      return;
    }
    std::string text = beast::buffers_to_string(self->buf_.data());
    // The buffer is emptied before the next read, since async_read appends to what is already
    // there and the next message would otherwise begin with this one.
    self->buf_.consume(self->buf_.size());
    self->onText(text);
    self->read();
  });
}

// Beast allows only one write in flight on a stream, so text is queued here and a write is begun
// only when none is running. After that, each completed write starts the next through writeNext.
void Bot::send(std::string text) {
  out_.push_back(std::move(text));
  if (!writing_) writeNext();
}

void Bot::writeNext() {
  if (out_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  auto self = shared_from_this();
  // The buffer refers to the queued string without copying it, which is why the string is popped
  // in the completion handler and not before.
  ws_.async_write(net::buffer(out_.front()), [self](beast::error_code ec, std::size_t) {
    self->out_.pop_front();
    if (ec) {
      self->writing_ = false;
      return;
    }
    self->writeNext();
  });
}

template <protocol::schema::Record M>
void Bot::emit(const M& m) {
  auto ev = protocol::sio::encodeWrittenEvent(msg::idText(M::kId), protocol::schema::encode(m));
  // The leading 4 is the Engine.IO type digit for a message; the encoded Socket.IO event follows
  // it. If encoding fails, nothing is sent.
  if (ev.ok()) send("4" + *ev);
}

template <protocol::schema::Record M>
std::optional<M> Bot::read(int id, const rapidjson::Value& body) {
  auto m = protocol::schema::decode<M>(body);
  if (m) return std::move(*m);
  ++stats_.errors;
  if (stats_.errors < 20)
    std::fprintf(stderr, "loadbot %d: malformed %d: %s\n", index_, id, m.error().c_str());
  return std::nullopt;
}

// Drives the opening sequence as well as play. Open is answered with 40, the Socket.IO connect
// request; the server's Connect then triggers the login, and everything later arrives as events. A
// ping is answered with 3, the pong, as a server drops a client that stays silent. Packets that do
// not decode are ignored.
void Bot::onText(const std::string& text) {
  auto pkt = protocol::eio::decode(text);
  if (!pkt.ok()) return;
  switch (pkt->type) {
    case protocol::eio::Type::Open:
      send("40");
      return;
    case protocol::eio::Type::Ping:
      send("3");
      return;
    case protocol::eio::Type::Message:
      break;
    default:
      return;
  }
  auto sio = protocol::sio::decode(pkt->data);
  if (!sio.ok()) return;
  if (sio->type == protocol::sio::Type::Connect) {
    emit(msg::LoginRequest{opt_.tag + "-" + std::to_string(index_)});
  } else if (sio->type == protocol::sio::Type::Event) {
    onEvent(std::atoi(sio->event.c_str()), sio->arg);
  }
}

void Bot::joinRoom(int idx) { emit(msg::JoinRoomRequest{1, idx}); }

void Bot::onEvent(int id, const std::string& arg) {
  // The envelope by hand rather than through parseEnvelope, which writes "msg" out as text
  // again: the bots must stay cheaper than the server they measure.
  rapidjson::Document doc;
  doc.Parse(arg.data(), arg.size());
  // FindMember may only be called on an object, so the type is checked first. Text that fails to
  // parse leaves the document null, so the lookup of the error field returns nullptr and the event
  // is counted as an error below.
  auto member = [&](const char* key) -> const rapidjson::Value* {
    const rapidjson::Value& obj = doc;
    if (!obj.IsObject()) return nullptr;
    auto it = obj.FindMember(key);
    return it == obj.MemberEnd() ? nullptr : &it->value;
  };
  const rapidjson::Value* err = member(protocol::field::kErr);
  if (!err || !err->IsInt() || err->GetInt() != protocol::err::kOk) {
    ++stats_.errors;
    if (stats_.errors < 20)
      std::fprintf(stderr, "loadbot %d: %d answered %s\n", index_, id, arg.c_str());
    return;
  }
  // Stands in for a missing "msg", so the typed readers always receive an object and decide for
  // themselves whether the fields they need are absent.
  static const rapidjson::Value empty(rapidjson::kObjectType);
  const rapidjson::Value* found = member(protocol::field::kMsg);
  const rapidjson::Value& body = found ? *found : empty;
  switch (id) {
    case msg::kLoginReply:
      if (!read<msg::LoginReply>(id, body)) break;
      loggedIn = true;
      ++stats_.loggedIn;
      // Guests can log in before or after the room exists. One who comes later finds room_.idx set
      // and joins here; one who came earlier is called in when the make-room reply arrives. Both
      // paths run on the same thread, so each guest asks to join once.
      if (seat_ == 0)
        emit(msg::MakeRoomRequest{1, opt_.fee, false, false, 4});
      else if (room_.idx)
        joinRoom(room_.idx);
      break;
    case msg::kMakeRoomReply: {
      auto m = read<msg::MakeRoomReply>(id, body);
      if (!m) break;
      slot_ = 0;
      inRoom = true;
      room_.idx = m->room.idx;
      for (auto& b : room_.bots)
        if (b.get() != this && b->loggedIn && !b->inRoom) b->joinRoom(room_.idx);
      break;
    }
    case msg::kJoinRoomReply: {
      auto m = read<msg::JoinRoomReply>(id, body);
      if (!m) break;
      // Joins of one room race each other, so the slot given by the server can differ from seat_.
      // All later play uses slot_.
      slot_ = m->pos;
      inRoom = true;
      emit(msg::ReadyRequest{slot_, true});
      break;
    }
    case msg::kReadyReply: {
      auto m = read<msg::ReadyReply>(id, body);
      // The range check comes before the shift below, which needs a position within the mask.
      if (!m || m->pos < 0 || m->pos >= game::kSlots) break;
      if (slot_ == 0 && m->ready) {
        room_.readyMask |= 1 << m->pos;
        // 0xE is binary 1110, the bits of slots 1, 2 and 3: 2 + 4 + 8 = 14. The owner never
        // announces himself ready, so bit 0 is not waited for. The mask is cleared before the
        // start request so that the next game gathers its own three.
        if (room_.readyMask == 0xE) {
          room_.readyMask = 0;
          emit(msg::StartRequest{});
        }
      }
      break;
    }
    case msg::kGetCards: {
      auto m = read<msg::GetCardsNotice>(id, body);
      if (!m) break;
      // dealt() reads exactly kDeckSize entries without checking again, so a deck of another
      // length has to be refused here.
      if (m->cards.size() != static_cast<std::size_t>(game::kDeckSize)) {
        ++stats_.errors;
        break;
      }
      dealt(m->cards);
      break;
    }
    case msg::kHitCard: {
      auto m = read<msg::HitCard>(id, body);
      if (!m) break;
      const auto [seq, slot, card, suit] = m->hit_card;
      ++stats_.deliveries;
      // Only the taking of samples depends on this flag. Send times are recorded during the
      // warm-up too, so a move sent just before measuring begins can still be timed on arrival.
      if (room_.measuring) {
        auto it = room_.sentAt.find(seq);
        if (it != room_.sentAt.end())
          (room_.spread ? stats_.spreadLatencyMs : stats_.latencyMs)
              .push_back(
                  std::chrono::duration<float, std::milli>(Clock::now() - it->second).count());
      }
      if (!playing_) break;
      // A relayed move this table refuses means that the two copies have parted. The bot then
      // stops playing and ignores further moves until a new deal rebuilds its table.
      if (table_.applyHit(slot, card, suit) != game::MoveError::Ok) {
        ++stats_.desyncs;
        playing_ = false;
        break;
      }
      if (!table_.state().is_playing)
        gameEnded();
      else
        maybeMove();
      break;
    }
    // No bot leaves a room of its own accord during a run, so either of these events counts as an
    // error.
    case msg::kExitRoomPers:
    case msg::kExpelReply:
      ++stats_.errors;
      break;
    default:
      break;
  }
}

// Rebuilds the table from the deck the server sent. The fee, the starting position and the card
// order all feed into the state whose hash goes out with each move, so they have to agree with the
// server's. playing_ must be set before maybeMove, which does nothing otherwise.
void Bot::dealt(const std::vector<std::int32_t>& cards) {
  game::RoomSetup setup;
  for (int s = 0; s < game::kSlots; ++s) setup.seats[s] = s == slot_ ? 'L' : 'H';
  setup.fee = opt_.fee;  // the pot is part of the table the server compares
  setup.winPos = winPos_;
  game::Card deck[game::kDeckSize];
  for (int i = 0; i < game::kDeckSize; ++i)
    deck[i] = static_cast<game::Card>(cards[static_cast<std::size_t>(i)]);
  game::setupRoom(table_, setup);
  table_.gameStart();
  table_.getCards(deck);
  table_.settle();
  playing_ = true;
  // The map belongs to the whole room, so one bot clears it per deal and not all four. This
  // discards the send times of the finished game.
  if (slot_ == 0) room_.sentAt.clear();
  maybeMove();
}

// Called after a deal, after a relayed move and after the bot's own move, since the turn may still
// be his. It does nothing unless this bot is next and has no move scheduled. turnPos is a position
// in the turn order, and getRealTurnPos converts it to a slot.
void Bot::maybeMove() {
  const auto& s = table_.state();
  if (!playing_ || thinking_ || s.getRealTurnPos(s.turnPos) != slot_) return;
  thinking_ = true;
  auto self = shared_from_this();
  if (opt_.thinkMs <= 0) {
    // Posted and not called directly: move() calls maybeMove() again, so a run of consecutive
    // turns would otherwise nest, and the thread's other bots would have to wait for it to finish.
    net::post(io_, [self] { self->move(); });
    return;
  }
  think_.expires_after(std::chrono::milliseconds(opt_.thinkMs));
  think_.async_wait([self](beast::error_code ec) {
    if (!ec) self->move();
  });
}

// The flag is cleared first, even if the bot then returns, or it could never schedule again. The
// turn is checked anew because the table may have changed between scheduling and running.
void Bot::move() {
  thinking_ = false;
  const auto& s = table_.state();
  if (!playing_ || s.getRealTurnPos(s.turnPos) != slot_) return;
  // These values remain if no card in the hand is legal, and playing them is the draw.
  int card = game::kNoCard, suit = game::kNoSuit;
  const int pos = s.turnPos;
  // A hand ends at its first zero entry or after kHandSlots cards. It is indexed by turn position,
  // whereas checkHit and applyHit take the slot.
  for (int i = 0; i < game::kHandSlots && s.hands[pos][i] != 0; ++i) {
    const int c = s.hands[pos][i];
    // A seven is played together with a suit, and the bot names the one derived from the card's
    // own colour. Every other card goes with kNoSuit.
    const int su = game::isSeven(c) ? game::getCardColor(c) % 4 : game::kNoSuit;
    if (table_.checkHit(slot_, c, su) == game::MoveError::Ok) {
      card = c;
      suit = su;
      break;
    }
  }
  // Sent with the move, as a client sends it, so that the server checks the bots' tables too.
  const std::uint64_t before = table_.state().hash();
  // The move is made on the bot's own table before it is sent, without waiting for the server. The
  // hash above has to be taken first, because it describes the position the move was chosen in.
  if (table_.applyHit(slot_, card, suit) != game::MoveError::Ok) {
    ++stats_.desyncs;
    playing_ = false;
    return;
  }
  // Read after the move was applied, so this is the number the table carries once the move is in.
  // Receivers look up the send time under the same number.
  const int seq = table_.state().hitSeq;
  // Stored before the message is queued, so the measured latency includes any time spent waiting
  // in out_.
  room_.sentAt[seq] = Clock::now();
  emit(msg::HitCardRequest{{seq, slot_, card, suit}, game::record::hashText(before)});
  ++stats_.movesSent;
  if (!table_.state().is_playing)
    gameEnded();
  else
    maybeMove();
}

// Reached by each bot when its own table says the game is over. Guests announce themselves ready,
// which fills the owner's mask and starts the next game. Only slot 0 counts the game, so it is
// counted once per room. Without a winner, the earlier starting position is kept.
void Bot::gameEnded() {
  playing_ = false;
  if (table_.state().winnerSlot >= 0) winPos_ = table_.state().winnerSlot;
  if (slot_ == 0)
    ++stats_.gamesFinished;
  else
    emit(msg::ReadyRequest{slot_, true});
}

// Returns false for anything that should print the usage text, including a request for help. Every
// other option takes a value, so a missing one is refused before the name is looked at.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") return false;
    if (!(v = value())) return false;
    if (a == "--host")
      o.host = v;
    else if (a == "--port")
      o.port = v;
    else if (a == "--bots")
      o.bots = std::atoi(v);
    else if (a == "--threads")
      o.threads = std::atoi(v);
    else if (a == "--seconds")
      o.seconds = std::atof(v);
    else if (a == "--think")
      o.thinkMs = std::atoi(v);
    else if (a == "--warmup")
      o.warmup = std::atof(v);
    else if (a == "--tag")
      o.tag = v;
    else if (a == "--fee")
      o.fee = std::atoi(v);
    else if (a == "--ports") {
      // Takes the text before the first comma and continues with the remainder: "3003,3004" gives
      // 3003, then 3004, then an empty rest that ends the loop.
      for (std::string rest = v; !rest.empty();) {
        const auto comma = rest.find(',');
        o.ports.push_back(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
      }
    } else
      return false;
  }
  // atoi and atof yield 0 for text that does not begin with a number, and these bounds reject that
  // for the bots, the threads and the seconds.
  return o.bots >= 4 && o.threads >= 1 && o.seconds > 0;
}

}  // namespace

// Builds all rooms and begins their connections before any thread runs, then lets them play
// through the warm-up, samples counters during the measured period, collects the results on the
// owning threads and finally stops and joins them.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("cardhall-loadbot %s\n", cardhall::kVersion);
    return 0;
  }
  Options opt;
  if (!parse(argc, argv, opt)) {
    std::fprintf(
        stderr,
        "usage: cardhall-loadbot [--host H] [--port P] [--bots N (4 a room)] [--threads T]\n"
        "                        [--seconds S] [--warmup S] [--think MS] [--tag DEVICE-PREFIX]\n"
        "                        [--fee TICKETS (channel 1: 0, 1 or 3)] [--ports P,Q,...]\n"
        "Prints connections held, games per minute, relayed moves per second and the\n"
        "p50/p99 relay latency measured after the warm-up, and the moves of the slowest\n"
        "whole second; it fails when a second passes without a move. --version prints the\n"
        "version.\n");
    return 2;
  }
  const int rooms = opt.bots / 4;
  // Declared before the rooms, so that the contexts are destroyed after the sockets and timers the
  // bots hold.
  std::vector<std::unique_ptr<net::io_context>> ios;
  // Sized once and never grown, because the bots keep references to its elements.
  std::vector<Stats> stats(opt.threads);
  std::vector<std::unique_ptr<Room>> roomList;
  for (int t = 0; t < opt.threads; ++t) ios.push_back(std::make_unique<net::io_context>(1));
  tcp::resolver resolver(*ios[0]);
  if (opt.ports.empty()) opt.ports.push_back(opt.port);
  std::vector<tcp::endpoint> eps;
  for (const auto& p : opt.ports) eps.push_back(*resolver.resolve(opt.host, p).begin());
  const int n = static_cast<int>(eps.size());
  for (int r = 0; r < rooms; ++r) {
    // The same rule, room number modulo thread count, is used below to find the rooms of a thread;
    // the two must stay in step.
    const int t = r % opt.threads;
    auto room = std::make_unique<Room>();
    room->spread = n > 1 && r % 2 == 1;
    for (int s = 0; s < 4; ++s)
      room->bots.push_back(std::make_shared<Bot>(*ios[t], opt, *room, r * 4 + s, s, stats[t]));
    roomList.push_back(std::move(room));
  }
  for (int r = 0; r < rooms; ++r) {
    const Room& room = *roomList[r];
    for (int s = 0; s < 4; ++s)
      room.bots[s]->start(eps[room.spread ? (r / 2 + s) % n : (r / 2) % n]);
  }

  std::vector<std::thread> threads;
  // Keeps run() from returning when a context has nothing left to do, for instance after all its
  // connections failed. The functions main posts later would then never run, and its waits would
  // not end.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  for (auto& io : ios) guards.push_back(net::make_work_guard(*io));
  for (auto& io : ios) threads.emplace_back([&io] { io->run(); });

  auto snapshot = [&](std::uint64_t* moves, std::uint64_t* deliveries, std::uint64_t* games) {
    // Counters are read from the bots' threads by posting there and waiting.
    *moves = *deliveries = *games = 0;
    for (int t = 0; t < opt.threads; ++t) {
      // The posted function writes through references into this stack frame, so the loop must wait
      // for it before going on. Waiting for one thread before posting to the next also keeps two
      // threads from adding to the same totals at once.
      std::atomic<bool> done{false};
      net::post(*ios[t], [&, t] {
        *moves += stats[t].movesSent;
        *deliveries += stats[t].deliveries;
        *games += stats[t].gamesFinished;
        done = true;
      });
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  auto setMeasuring = [&](bool on) {
    for (int t = 0; t < opt.threads; ++t) {
      std::atomic<bool> done{false};
      net::post(*ios[t], [&, t] {
        // Steps through just the rooms of thread t: with 2 threads, t = 1 visits rooms 1, 3, 5 and
        // so on.
        for (int r = t; r < rooms; r += opt.threads) roomList[r]->measuring = on;
        done = true;
      });
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };

  std::this_thread::sleep_for(std::chrono::duration<double>(opt.warmup));
  std::uint64_t m0, d0, g0, m1, d1, g1;
  setMeasuring(true);
  snapshot(&m0, &d0, &g0);
  const auto t0 = Clock::now();
  // Looked at every second: a server that stalls some rooms part of the way through shows
  // in the slowest second, not in the average.
  const auto end =
      t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.seconds));
  // Negative means that no whole second has been seen yet.
  double slowest = -1;
  std::uint64_t last = m0;
  // Marks are counted from t0 and not from the previous wake-up, so the time a snapshot takes does
  // not add up. With 2.5 seconds the marks fall at 1 and 2; the last half second enters the
  // averages only. Below one second there is no mark at all, and the run ends with a failure
  // status.
  for (auto next = t0 + std::chrono::seconds(1); next <= end; next += std::chrono::seconds(1)) {
    std::this_thread::sleep_until(next);
    snapshot(&m1, &d1, &g1);
    const double got = static_cast<double>(m1 - last);
    slowest = slowest < 0 ? got : std::min(slowest, got);
    last = m1;
  }
  std::this_thread::sleep_until(end);
  snapshot(&m1, &d1, &g1);
  // The time that really passed, including the final snapshot, is what the rates are divided by.
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  setMeasuring(false);

  std::uint64_t held = 0, desyncs = 0, errors = 0, dropped = 0;
  std::vector<float> lat, spreadLat;
  for (int t = 0; t < opt.threads; ++t) {
    std::atomic<bool> done{false};
    net::post(*ios[t], [&, t] {
      for (int r = t; r < rooms; r += opt.threads)
        for (auto& b : roomList[r]->bots) held += b->loggedIn ? 1 : 0;
      desyncs += stats[t].desyncs;
      errors += stats[t].errors;
      dropped += stats[t].dropped;
      lat.insert(lat.end(), stats[t].latencyMs.begin(), stats[t].latencyMs.end());
      spreadLat.insert(spreadLat.end(), stats[t].spreadLatencyMs.begin(),
                       stats[t].spreadLatencyMs.end());
      // Closing comes after the counters and samples have been copied in the same function, so
      // nothing caused by the shutdown enters the results.
      for (int r = t; r < rooms; r += opt.threads)
        for (auto& b : roomList[r]->bots) b->close();
      done = true;
    });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  guards.clear();
  // stop() makes run() return even with handlers still pending. The threads must be joined before
  // the rooms and statistics they use go out of scope.
  for (auto& io : ios) io->stop();
  for (auto& th : threads) th.join();

  auto pctOf = [](std::vector<float>& v, double p) -> double {
    if (v.empty()) return 0;
    // Truncates to a whole index: for 4 samples and p = 0.50, 0.5 * 3 = 1.5 gives index 1, the
    // second smallest. nth_element reorders the vector only as far as needed to put that sample in
    // place, and the next call may start from that order.
    size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
  };
  const double p50 = pctOf(lat, 0.50), p99 = pctOf(lat, 0.99);
  std::printf("bots %d, rooms %d, think %d ms, measured %.1f s\n", opt.bots, rooms, opt.thinkMs,
              secs);
  std::printf("connections held      %llu\n", static_cast<unsigned long long>(held));
  // Scaled from the measured time: 500 games in 20 seconds print as 1500.
  std::printf("games per minute      %.0f\n", static_cast<double>(g1 - g0) * 60.0 / secs);
  std::printf("relayed moves per s   %.0f (validated by the server; %.0f deliveries per s)\n",
              static_cast<double>(m1 - m0) / secs, static_cast<double>(d1 - d0) / secs);
  std::printf("slowest second        %.0f moves\n", slowest < 0 ? 0 : slowest);
  std::printf("relay latency p50     %.2f ms\n", p50);
  std::printf("relay latency p99     %.2f ms\n", p99);
  if (!spreadLat.empty()) {
    // The rooms above were those whose bots share an entrance; these span entrances.
    const double s50 = pctOf(spreadLat, 0.50), s99 = pctOf(spreadLat, 0.99);
    std::printf("spread relay p50      %.2f ms\n", s50);
    std::printf("spread relay p99      %.2f ms\n", s99);
  }
  // Errors and lost connections are only reported here; the exit status below does not test these
  // two counters.
  std::printf("desyncs %llu, errors %llu, connections lost %llu\n",
              static_cast<unsigned long long>(desyncs), static_cast<unsigned long long>(errors),
              static_cast<unsigned long long>(dropped));
  // A second in which nothing moved is a stall, whatever the average says.
  return desyncs == 0 && held == static_cast<std::uint64_t>(rooms * 4) && slowest > 0 ? 0 : 1;
}
