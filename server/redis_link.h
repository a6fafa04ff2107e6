// The connection to Redis, kept off the I/O thread: one thread sends queued commands (pipelined
// in batches), another holds the subscription and posts each message it reads to the
// io_context. Either reconnects on its own after a failure, logging it; nothing here throws
// at the server. Everything the caller passes in runs on the io_context's thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

struct RedisAddress {
  std::string host;
  int port = 6379;
};
// redis://HOST[:PORT][/] (no password or database number); nothing when the URL is not one.
bool parseRedisUrl(const std::string& url, RedisAddress& out);

struct RedisReply {
  bool ok = false;  // false: the command did not reach Redis, or Redis answered an error
  std::string error;
  long long integer = 0;
  std::string text;                  // a bulk or status reply
  std::vector<std::string> strings;  // an array reply, flattened one level (nil as "")
};

// One command on a connection of its own, waiting for the answer (at most a few seconds):
// for what a process needs once before it serves.
RedisReply redisOnce(const RedisAddress& address, const std::vector<std::string>& argv);

class RedisLink {
 public:
  using Command = std::vector<std::string>;
  using Done = std::function<void(const RedisReply&)>;
  // `onMessage(channel, payload)` and `onSubscribed()` (after every (re)subscription, so the
  // caller can make its state whole again) run on io's thread.
  RedisLink(boost::asio::io_context& io, RedisAddress address, std::vector<std::string> channels,
            std::function<void(const std::string&, const std::string&)> onMessage,
            std::function<void()> onSubscribed);
  ~RedisLink();
  RedisLink(const RedisLink&) = delete;
  RedisLink& operator=(const RedisLink&) = delete;

  // Queues a command; `done`, if given, gets its reply on io's thread. A command queued
  // while Redis is away fails (done sees ok == false) once the link has given up on it.
  void command(Command argv, Done done = {});
  // Sends what is queued (within a few seconds), then ends both threads. The destructor
  // calls it.
  void stop();
  bool subscribed() const;

 private:
  struct Queued {
    Command argv;
    Done done;
  };
  void runCommands();
  void runSubscriber();
  void post(Done done, RedisReply reply);

  boost::asio::io_context& io_;
  const RedisAddress address_;
  const std::vector<std::string> channels_;
  std::function<void(const std::string&, const std::string&)> onMessage_;
  std::function<void()> onSubscribed_;

  // Posted work checks it on io's thread: the link may be gone by the time it runs.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Queued> queue_;
  bool stopping_ = false;
  bool subscribed_ = false;
  int subFd_ = -1;  // the subscriber's socket, shut down by stop() to end its blocking read
  std::thread commands_;
  std::thread subscriber_;
};

}  // namespace server
