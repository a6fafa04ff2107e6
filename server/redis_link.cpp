/*
 * Runs two threads, each with its own Redis connection, between a locked queue and the io_context.
 * command() fills queue_, runCommands() empties it in batches, and replies and messages go back
 * through boost::asio::post, so callbacks do not run on these threads. mu_ guards queue_,
 * stopping_, subscribed_ and subFd_; wake_ wakes the threads for new commands and for stop().
 * Posted work reads alive_ without a lock, so the link must be destroyed on io's thread.
 * redisOnce() uses neither thread and blocks its caller.
 */
#include "server/redis_link.h"

#include <hiredis/hiredis.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <memory>

#include "server/log.h"

namespace server {

namespace {

using Context = std::unique_ptr<redisContext, decltype(&redisFree)>;

constexpr int kBatch = 512;  // commands written before their replies are read

timeval seconds(int s) { return timeval{s, 0}; }

RedisReply failed(const char* why) {
  RedisReply r;
  r.error = why;
  return r;
}

// Gives an empty Context on failure, so callers test the pointer alone. The 2-second limit is for
// connecting and holds either way; `withTimeout` limits the reads and writes that follow.
Context connect(const RedisAddress& a, bool withTimeout) {
  Context c(redisConnectWithTimeout(a.host.c_str(), a.port, seconds(2)), &redisFree);
  if (!c || c->err) return Context(nullptr, &redisFree);
  // A Redis that hangs must not hang the command thread; the subscriber waits for messages
  // as long as they take, and keep-alive finds a peer that vanished.
  if (withTimeout) redisSetTimeout(c.get(), seconds(3));
  redisEnableKeepAlive(c.get());
  return c;
}

std::string contextError(const redisContext* c) {
  return c ? std::string(c->errstr) : std::string("cannot connect");
}

// Copies everything out of hiredis's reply, which the caller still has to free. Texts are taken by
// length, so they may hold zero bytes. A nil reply has ok set and the other fields at their
// defaults.
RedisReply convert(const redisReply* r) {
  RedisReply out;
  if (!r) {
    out.error = "no reply";
    return out;
  }
  out.ok = r->type != REDIS_REPLY_ERROR;
  switch (r->type) {
    case REDIS_REPLY_ERROR:
      out.error.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
      out.text.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.integer = r->integer;
      break;
    case REDIS_REPLY_ARRAY:
      for (size_t i = 0; i < r->elements; ++i) {
        const redisReply* e = r->element[i];
        if (e->type == REDIS_REPLY_STRING || e->type == REDIS_REPLY_STATUS) {
          out.strings.emplace_back(e->str, e->len);
        } else if (e->type == REDIS_REPLY_INTEGER) {
          out.strings.push_back(std::to_string(e->integer));
        } else {
          // A nil or nested element still takes its place, so positions in `strings` match those
          // in the reply.
          out.strings.emplace_back();
        }
      }
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

bool parseRedisUrl(const std::string& url, RedisAddress& out) {
  static const std::string kScheme = "redis://";
  if (url.rfind(kScheme, 0) != 0) return false;
  std::string rest = url.substr(kScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty() || rest.find_first_of("/@?") != std::string::npos) return false;
  const auto colon = rest.rfind(':');
  RedisAddress a;
  // Without a colon this is substr(0, npos), the whole text.
  a.host = rest.substr(0, colon);
  if (colon != std::string::npos) {
    const std::string p = rest.substr(colon + 1);
    // At most five digits, so std::stoi cannot overflow and throw; 70000 gets through here and
    // fails the range check below.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
      return false;
    a.port = std::stoi(p);
    if (a.port < 1 || a.port > 65535) return false;
  }
  if (a.host.empty()) return false;
  out = a;
  return true;
}

RedisReply redisOnce(const RedisAddress& address, const std::vector<std::string>& argv) {
  Context c = connect(address, true);
  if (!c) return failed("cannot connect");
  // The pointers refer to argv's own strings, and the lengths let an argument hold spaces or zero
  // bytes.
  std::vector<const char*> args;
  std::vector<size_t> lens;
  for (const auto& a : argv) {
    args.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* r = static_cast<redisReply*>(
      redisCommandArgv(c.get(), static_cast<int>(args.size()), args.data(), lens.data()));
  if (!r) return failed(contextError(c.get()).c_str());
  RedisReply out = convert(r);
  freeReplyObject(r);
  return out;
}

RedisLink::RedisLink(boost::asio::io_context& io, RedisAddress address,
                     std::vector<std::string> channels,
                     std::function<void(const std::string&, const std::string&)> onMessage,
                     std::function<void()> onSubscribed)
    : io_(io),
      address_(std::move(address)),
      channels_(std::move(channels)),
      onMessage_(std::move(onMessage)),
      onSubscribed_(std::move(onSubscribed)) {
  // Started in the body, when every member the threads use has been constructed.
  commands_ = std::thread([this] { runCommands(); });
  subscriber_ = std::thread([this] { runSubscriber(); });
}

RedisLink::~RedisLink() {
  // The threads are joined first, so nothing new is posted once alive_ turns false; work posted
  // earlier then sees false and does nothing.
  stop();
  *alive_ = false;
}

void RedisLink::command(Command argv, Done done) {
  {
    std::lock_guard lock(mu_);
    // After stop() a command is dropped and its `done` is not called.
    if (stopping_) return;
    queue_.push_back({std::move(argv), std::move(done)});
  }
  // The subscriber may be waiting on the same condition between its retries.
  wake_.notify_all();
}

bool RedisLink::subscribed() const {
  std::lock_guard lock(mu_);
  return subscribed_;
}

void RedisLink::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // Ends a blocked read in runSubscriber() without closing the socket, which stays with that
    // thread's context.
    if (subFd_ >= 0) ::shutdown(subFd_, SHUT_RDWR);
  }
  wake_.notify_all();
  // The checks let stop() be called twice, as when the destructor follows an explicit call.
  if (commands_.joinable()) commands_.join();
  if (subscriber_.joinable()) subscriber_.join();
}

void RedisLink::post(Done done, RedisReply reply) {
  if (!done) return;
  boost::asio::post(io_, [alive = alive_, done = std::move(done), reply = std::move(reply)] {
    if (*alive) done(reply);
  });
}

void RedisLink::runCommands() {
  Context c(nullptr, &redisFree);
  auto backoff = std::chrono::milliseconds(200);
  bool reported = false;
  for (;;) {
    std::vector<Queued> batch;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything went out
      // With 1000 commands queued, 512 go in this round and 488 in the next.
      while (!queue_.empty() && batch.size() < kBatch) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    if (!c) {
      c = connect(address_, true);
      if (!c) {
        if (!reported)
          LOG_ERROR("redis %s:%d: cannot connect; retrying", address_.host.c_str(), address_.port);
        reported = true;
        std::unique_lock lock(mu_);
        // Nothing queued meanwhile could go out either; the queue must not grow while away.
        for (auto& q : queue_) batch.push_back(std::move(q));
        queue_.clear();
        // post() does not take mu_, so calling it under the lock cannot deadlock.
        for (auto& q : batch) post(std::move(q.done), failed("redis is away"));
        // Stopping gives up at once: what is queued could not go out anyway.
        if (wake_.wait_for(lock, backoff, [&] { return stopping_; })) {
          for (auto& q : queue_) post(std::move(q.done), failed("stopped"));
          queue_.clear();
          return;
        }
        // The waits run 200, 400, 800, 1600, 3200 and then 5000 ms, until a connection succeeds
        // and sets them back to 200.
        backoff = std::min(backoff * 2, std::chrono::milliseconds(5000));
        continue;
      }
      if (reported)
        logf("redis %s:%d: commands connected again", address_.host.c_str(), address_.port);
      reported = false;
      backoff = std::chrono::milliseconds(200);
    }
    // Only fills hiredis's output buffer; the first redisGetReply() below writes it to the socket.
    for (const auto& q : batch) {
      std::vector<const char*> argv;
      std::vector<size_t> lens;
      for (const auto& a : q.argv) {
        argv.push_back(a.data());
        lens.push_back(a.size());
      }
      redisAppendCommandArgv(c.get(), static_cast<int>(argv.size()), argv.data(), lens.data());
    }
    bool broken = false;
    for (auto& q : batch) {
      void* raw = nullptr;
      // Replies come in the order of the commands, so each belongs to the next entry of the batch.
      // After a failure no further reply can be read, so the rest fail too, though Redis may
      // already have carried some of them out.
      if (broken || redisGetReply(c.get(), &raw) != REDIS_OK) {
        if (!broken) LOG_ERROR("redis: command failed: %s", contextError(c.get()).c_str());
        broken = true;
        post(std::move(q.done), failed("redis connection lost"));
        continue;
      }
      redisReply* r = static_cast<redisReply*>(raw);
      post(std::move(q.done), convert(r));
      freeReplyObject(r);
    }
    // A hiredis context in error cannot be used again; without one, the next round connects anew.
    // The failed commands are not sent again.
    if (broken) c.reset();
  }
}

void RedisLink::runSubscriber() {
  auto backoff = std::chrono::milliseconds(200);
  bool reported = false;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    Context c = connect(address_, false);
    if (c) {
      std::lock_guard lock(mu_);
      // stop() may have come during the connect, when there was no descriptor to shut down.
      // Checking under the lock that also publishes subFd_ means that either this sees stopping_
      // or stop() sees the socket.
      if (stopping_) return;
      subFd_ = c->fd;
    }
    bool ok = false;
    if (c) {
      std::vector<const char*> argv{"SUBSCRIBE"};
      for (const auto& ch : channels_) argv.push_back(ch.c_str());
      // With no lengths given hiredis measures each argument with strlen(), so a channel name
      // cannot hold a zero byte.
      ok = redisAppendCommandArgv(c.get(), static_cast<int>(argv.size()), argv.data(), nullptr) ==
           REDIS_OK;
    }
    std::size_t confirmed = 0;
    while (ok) {
      void* raw = nullptr;
      if (redisGetReply(c.get(), &raw) != REDIS_OK) break;
      std::unique_ptr<redisReply, decltype(&freeReplyObject)> r(static_cast<redisReply*>(raw),
                                                                &freeReplyObject);
      if (r->type != REDIS_REPLY_ARRAY || r->elements < 3) continue;
      const std::string kind(r->element[0]->str ? r->element[0]->str : "");
      // Redis confirms each channel separately: with two channels, only the second confirmation
      // makes the link subscribed.
      if (kind == "subscribe" && ++confirmed == channels_.size()) {
        {
          std::lock_guard lock(mu_);
          subscribed_ = true;
        }
        if (reported) logf("redis %s:%d: subscribed again", address_.host.c_str(), address_.port);
        reported = false;
        backoff = std::chrono::milliseconds(200);
        boost::asio::post(io_, [alive = alive_, f = onSubscribed_] {
          if (*alive && f) f();
        });
      } else if (kind == "message" && r->element[1]->str && r->element[2]->str) {
        std::string channel(r->element[1]->str, r->element[1]->len);
        std::string payload(r->element[2]->str, r->element[2]->len);
        boost::asio::post(io_, [alive = alive_, f = onMessage_, channel = std::move(channel),
                                payload = std::move(payload)] {
          if (*alive) f(channel, payload);
        });
      }
    }
    {
      std::lock_guard lock(mu_);
      // Cleared before c.reset() closes the socket, so stop() cannot shut down a descriptor number
      // that has since been reused.
      subFd_ = -1;
      subscribed_ = false;
      if (stopping_) return;
    }
    if (!reported)
      LOG_ERROR("redis %s:%d: subscription lost (%s); retrying", address_.host.c_str(),
                address_.port, contextError(c.get()).c_str());
    reported = true;
    c.reset();
    std::unique_lock lock(mu_);
    if (wake_.wait_for(lock, backoff, [&] { return stopping_; })) return;
    backoff = std::min(backoff * 2, std::chrono::milliseconds(5000));
  }
}

}  // namespace server
