// One connected client as the message handlers see it: who is logged in on it, where he
// sits, and a way to send him events. The WebSocket connection implements it; tests and
// the fuzz target use an in-memory one.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/ws_frame.h"

namespace server {

struct PeerState {
  std::int64_t user_seq = 0;  // 0 until a login succeeds
  std::string nickname;       // the account's, kept current by the profile handler
  int room_idx = 0;           // 0 when in no room (set by the room handlers)
  int slot = -1;              // seat in the room, -1 when in none
  int channel_idx = 0;
  // The process that hosts his room when it is another one (from the join until he leaves);
  // what he sends for the room goes there. Empty: his room, if any, is here.
  std::string host;
  // Asked for the versions (1000). A client told to update stops there, short of a login,
  // and must not then lose its connection: that would put an error over the update prompt.
  bool asked_versions = false;
  // Chat flood control, owned by the chat handler: when the recent lines went out (steady ms).
  std::vector<std::int64_t> chat_sent_ms;
  // Invitations sent in the last minute (steady ms, target), owned by the invitation handler.
  std::vector<std::pair<std::int64_t, std::int64_t>> invites;

  bool loggedIn() const { return user_seq != 0; }
  bool inRoom() const { return room_idx != 0; }
};

class Peer : public std::enable_shared_from_this<Peer> {
 public:
  explicit Peer(std::uint64_t id) : id_(id) {}
  virtual ~Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::uint64_t id() const { return id_; }

  // Queues one prebuilt WebSocket frame. Must be called on the server's I/O thread.
  virtual void deliver(const ws::Frame& frame) = 0;
  // Ends the connection after what is queued has gone out. The server's onClose follows.
  virtual void close() = 0;
  // The server is going down: the Socket.IO disconnect, then the WebSocket close (1001).
  virtual void goAway() { close(); }
  virtual bool open() const = 0;
  // Bytes of memory the connection holds for frames waiting to be written (not the frames).
  virtual std::size_t heldForWriting() const { return 0; }

  // Where the connection comes from; unspecified (0.0.0.0) for an in-memory peer.
  const boost::asio::ip::address& address() const { return address_; }
  void setAddress(const boost::asio::ip::address& a) { address_ = a; }
  // His seat changed (Server::noteSeat): a seat held for another process tells it.
  virtual void seatChanged() {}

  PeerState state;

  // Owned by the server: while a message of this peer waits for the store, his later ones
  // wait here (name, argument), so that they are handled in the order he sent them.
  struct Held {
    int storeCalls = 0;
    std::deque<std::pair<std::string, std::string>> events;
  } held;

 private:
  std::uint64_t id_;
  boost::asio::ip::address address_;
};

// The frame of one game event `42["<id>",<json>]` inside an Engine.IO message; `json` is
// the whole argument as a JSON writer made it (normally an envelope). Build it once and
// deliver it to many peers.
ws::Frame eventFrame(int id, std::string_view json);

}  // namespace server
