/*
 * Spreads store calls over lanes: the key picks a queue, and that lane's thread takes the calls
 * one by one, opening a connection when it has none. The lane's mutex guards its queue and stop
 * flag; the pending count and start times are atomic, so they are read without it.
 */
#include "server/store_worker.h"

#include <algorithm>

#include "server/log.h"

namespace server {

namespace {

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

StoreWorker::StoreWorker(boost::asio::io_context& io, Opener open, int lanes)
    : io_(io), open_(std::move(open)) {
  const int n = std::max(1, lanes);
  for (int i = 0; i < n; ++i) lanes_.push_back(std::make_unique<Lane>());
  for (auto& lane : lanes_) lane->thread = std::thread([this, l = lane.get()] { run(*l); });
}

StoreWorker::~StoreWorker() {
  for (auto& lane : lanes_) {
    std::lock_guard<std::mutex> lock(lane->m);
    lane->stopping = true;
    lane->cv.notify_one();
  }
  // Joined only after every lane was told to stop, so their queues drain side by side.
  for (auto& lane : lanes_) lane->thread.join();
}

void StoreWorker::push(std::uint64_t key, std::shared_ptr<Task> task) {
  Lane& lane = *lanes_[key % lanes_.size()];
  // Counted before it is queued: the lane could otherwise finish it first and take the unsigned
  // count below zero.
  ++pending_;
  std::lock_guard<std::mutex> lock(lane.m);
  lane.queue.push_back(std::move(task));
  lane.cv.notify_one();
}

void StoreWorker::run(Lane& lane) {
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock<std::mutex> lock(lane.m);
      lane.cv.wait(lock, [&] { return lane.stopping || !lane.queue.empty(); });
      // Empty here means stopping; calls still queued at a stop run first.
      if (lane.queue.empty()) break;
      task = std::move(lane.queue.front());
      lane.queue.pop_front();
    }
    lane.runningSinceNs = steadyNs();
    std::string why;
    // After a failed open the task still runs, with a null store and the reason.
    if (!lane.store) {
      try {
        lane.store = open_();
      } catch (const std::exception& e) {
        why = std::string("store not reachable: ") + e.what();
      }
    }
    (*task)(lane.store.get(), why);
    task.reset();
    lane.runningSinceNs = 0;
    --pending_;
  }
  lane.store.reset();
}

std::chrono::steady_clock::duration StoreWorker::longestRunning() const {
  const std::int64_t now = steadyNs();
  std::int64_t longest = 0;
  for (const auto& lane : lanes_) {
    const std::int64_t since = lane->runningSinceNs.load();
    if (since != 0) longest = std::max(longest, now - since);
  }
  return std::chrono::nanoseconds(longest);
}

}  // namespace server
