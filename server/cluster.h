// Presence and delivery across server processes (--redis). Every process keeps in memory who
// is online on the others (and whether at a table), so the friend lists and invitations read
// it without waiting: changes go out on one shared channel that every process hears in the
// same order, and each account's key in Redis (refreshed by a heartbeat, expiring when its
// process dies) lets a process that (re)subscribes rebuild the picture. A message for a
// player on another process goes to that process's own channel.
//
// Logging in again elsewhere: a login announces itself on the shared channel; a process that
// holds an older login of that account (one whose own announcement it has already heard)
// ends it. Since every process hears the channel in one order, exactly the newest stays.
#pragma once

#include <rapidjson/document.h>

#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/dispatcher.h"
#include "server/redis_link.h"

namespace server {

class Server;

class Cluster {
 public:
  struct Remote {
    std::string instance;
    std::uint64_t boot = 0;  // the run of that process that announced him
    bool inRoom = false;
  };
  // A typed message from process `from` for the local player `to`.
  using Handler =
      std::function<void(std::int64_t to, const rapidjson::Value& body, const std::string& from)>;
  // A process's run (instance, boot) ended: it stopped, went silent, or started again.
  using GoneHandler = std::function<void(const std::string& instance, std::uint64_t boot)>;

  // Every key and channel starts with `prefix`, so that game worlds can share one Redis.
  Cluster(Server& server, RedisAddress address, std::string instance, std::string prefix);
  ~Cluster();

  void start();
  // Takes this process's players out of presence and closes the link.
  void stop();
  const std::string& instance() const { return instance_; }

  // The local side: a player logged in here, sat down or stood up, or went.
  void loggedIn(std::int64_t seq, bool inRoom);
  void seated(std::int64_t seq, bool inRoom);
  void loggedOut(std::int64_t seq);

  // Where a player logged in on another process is; null when he is not (as far as this
  // process has heard).
  const Remote* remote(std::int64_t seq) const;
  std::size_t remoteCount() const { return remote_.size(); }
  const std::unordered_map<std::int64_t, Remote>& remotes() const { return remote_; }

  // Sends `type` with `body` (the members of the object "m") to the process that player `to`
  // is on; false when he is on no other process.
  bool sendTo(std::int64_t to, const char* type, const Fields& body);
  // The link to Redis is up and subscribed (what readiness asks).
  bool linked() const { return link_ && link_->subscribed(); }
  void on(std::string type, Handler handler) { handlers_[std::move(type)] = std::move(handler); }

  // For the room directory and the seats at rooms of other processes (play/world.h).
  void onGone(GoneHandler h) { gone_.push_back(std::move(h)); }
  // Messages on this process's channel that are not JSON: the seat links' own lines.
  void onLine(std::function<void(const std::string& payload)> h) { line_ = std::move(h); }
  // Messages on the room directory's channel, and every (re)subscription (to read it whole).
  void onRooms(std::function<void(const std::string& payload)> message,
               std::function<void()> subscribed) {
    rooms_ = std::move(message);
    roomsSubscribed_ = std::move(subscribed);
  }
  void publishTo(const std::string& instance, std::string payload);
  void publishRooms(std::string payload);
  void command(RedisLink::Command argv, RedisLink::Done done = {});
  std::uint64_t boot() const { return boot_; }
  const std::string& prefix() const { return prefix_; }
  // The run of `instance` this process hears now; 0 when none.
  std::uint64_t bootOf(const std::string& instance) const;
  // This process's share of room numbers, unique among the live processes (claimed in Redis).
  int roomBlock() const { return roomBlock_; }
  // The live process whose share holds room number `idx` (its beats say which); null if none.
  const std::string* hostOfRoom(int idx) const;

 private:
  struct Local {
    std::uint64_t serial = 0;  // this login's number in its announcement
    bool heard = false;        // its announcement came back: it is in the shared order
    bool inRoom = false;
  };
  // One message on the shared channel: the player (0: none) and, for "on" and "seat", his
  // login's serial and whether he sits at a table.
  void publish(const char* type, std::int64_t seq, const Local* l);
  void forget(std::int64_t seq);  // the key, if still this process's, and the "off"
  void onMessage(const std::string& channel, const std::string& payload);
  void onPresence(const rapidjson::Document& d);
  void onSubscribed();
  void rebuild(const RedisReply& snapshot);
  void heartbeat();
  void declareGone(const std::string& instance, std::uint64_t boot);
  int claimBlock(const RedisAddress& address);
  std::string presenceValue(bool inRoom) const;
  std::string key(std::int64_t seq) const { return keyPrefix_ + std::to_string(seq); }

  Server& server_;
  const std::string instance_;
  const std::string prefix_;
  const std::string roomsChannel_;     // PREFIX:rooms, the room directory's changes
  const std::string keyPrefix_;        // PREFIX:user:, then the user_seq
  const std::string presenceChannel_;  // PREFIX:presence, heard by every process
  const std::string processPrefix_;    // PREFIX:p:, then a process's instance
  const std::string ownChannel_;
  std::unique_ptr<RedisLink> link_;
  std::unordered_map<std::int64_t, Local> local_;
  std::unordered_map<std::int64_t, Remote> remote_;
  // What this process last heard from each other one. A new boot under a known instance name
  // is a restart: the players of the old run are gone.
  struct Process {
    std::int64_t heard = 0;  // steady milliseconds
    std::uint64_t boot = 0;
  };
  void heardFrom(const std::string& instance, std::uint64_t boot, std::int64_t now);
  const std::uint64_t boot_;  // this run's
  std::unordered_map<std::string, Process> processes_;
  std::unordered_map<std::string, Handler> handlers_;
  std::vector<GoneHandler> gone_;
  std::function<void(const std::string&)> line_;
  std::function<void(const std::string&)> rooms_;
  std::function<void()> roomsSubscribed_;
  int roomBlock_ = 0;
  std::unordered_map<int, std::string> blockOwners_;
  std::string blockKey_;
  int beats_ = 0;
  std::uint64_t serials_ = 0;
  boost::asio::steady_timer beat_;
  boost::asio::steady_timer retry_;  // reading the picture again after a failure
  bool stopped_ = false;
  bool rebuilt_ = false;  // the picture was read since the last (re)subscription
};

}  // namespace server
