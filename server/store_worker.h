// The store off the I/O thread: a few lanes, each a thread with a store connection of its own.
// A call is posted with a key and runs on the lane the key picks, in the order calls with that
// key were posted; its answer is posted back to the io_context, in the same order. So the
// I/O thread never waits for the database, and one account's calls (keyed by its user_seq)
// still happen one after another. A call that throws answers with the error as a value.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "server/storage.h"

namespace server {

// What a store call gave back: its value, or the reason the store did not answer (a call that
// failed inside a transaction changed nothing).
template <class T>
class StoreResult {
 public:
  StoreResult() = default;
  static StoreResult failure(std::string why) {
    StoreResult r;
    r.error_ = std::move(why);
    return r;
  }
  void set(T v) { value_ = std::move(v); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value_; }
  T* operator->() { return &*value_; }
  // Empty when ok().
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_ = "no answer";
};

// The value of a call that returns nothing.
using Nothing = std::monostate;

class StoreWorker {
 public:
  using Opener = std::function<std::unique_ptr<Storage>()>;

  // `open` is called on each lane's thread, again after it failed, so a store that is down
  // at first is reached once it is back.
  StoreWorker(boost::asio::io_context& io, Opener open, int lanes);
  // Runs what is queued (money must not be lost at a stop), then joins the lanes. Answers
  // that arrive after the io_context stopped are not run.
  ~StoreWorker();
  StoreWorker(const StoreWorker&) = delete;
  StoreWorker& operator=(const StoreWorker&) = delete;

  int lanes() const { return static_cast<int>(lanes_.size()); }

  // Runs job(Storage&) on the lane of `key`, then done(StoreResult<R>&) on the io_context's
  // thread. The io_context keeps running (has work) until the answer is posted.
  template <class Job, class Done>
  void post(std::uint64_t key, Job job, Done done) {
    using Raw = std::invoke_result_t<Job&, Storage&>;
    using R = std::conditional_t<std::is_void_v<Raw>, Nothing, Raw>;
    auto guard = boost::asio::make_work_guard(io_);
    enqueue(key, [this, job = std::move(job), done = std::move(done), guard = std::move(guard)](
                     Storage* store, const std::string& why) mutable {
      StoreResult<R> out = StoreResult<R>::failure(why);
      if (store) {
        try {
          if constexpr (std::is_void_v<Raw>) {
            job(*store);
            out.set(Nothing{});
          } else {
            out.set(job(*store));
          }
        } catch (const std::exception& e) {
          out = StoreResult<R>::failure(e.what());
        }
      }
      boost::asio::post(io_,
                        [done = std::move(done), out = std::move(out)]() mutable { done(out); });
      guard.reset();
    });
  }

  // Calls queued or running now.
  std::size_t pending() const { return pending_.load(); }
  // How long the call that has run longest so far has been running; zero when none runs.
  std::chrono::steady_clock::duration longestRunning() const;

 private:
  using Task = std::function<void(Storage*, const std::string&)>;
  struct Lane {
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Task>> queue;
    bool stopping = false;
    std::unique_ptr<Storage> store;
    std::atomic<std::int64_t> runningSinceNs{0};  // steady clock; 0 when idle
  };

  template <class F>
  void enqueue(std::uint64_t key, F&& task) {
    // std::function wants a copyable target; the task (with its work guard) is held once.
    auto holder = std::make_shared<std::decay_t<F>>(std::forward<F>(task));
    push(key, std::make_shared<Task>(
                  [holder](Storage* s, const std::string& why) { (*holder)(s, why); }));
  }
  void push(std::uint64_t key, std::shared_ptr<Task> task);
  void run(Lane& lane);

  boost::asio::io_context& io_;
  Opener open_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<std::size_t> pending_{0};
};

}  // namespace server
