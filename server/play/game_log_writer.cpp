/*
 * Hands finished log texts to one worker thread through a queue guarded by a mutex, and the worker
 * writes them in the order queued.
 */
#include "server/play/game_log_writer.h"

#include <filesystem>
#include <fstream>

#include "server/log.h"

namespace server {

GameLogWriter::GameLogWriter(std::string dir) : dir_(std::move(dir)) {}

GameLogWriter::~GameLogWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, or the worker could miss the wake-up between its check and its sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void GameLogWriter::write(std::int64_t gameId, std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back({gameId, std::move(text)});
    // Started under the lock, so two first writes cannot start two workers.
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void GameLogWriter::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: the last job may still be on its way to disk.
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void GameLogWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Stopping drains the queue first: the destructor waits for the last file.
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // Unlocked during the disk work, so write() never waits for it.
    lock.unlock();
    writeOne(job);
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

void GameLogWriter::writeOne(const Job& job) const {
  const std::string path = dir_ + "/game-" + std::to_string(job.gameId) + ".log";
  try {
    auto attempt = [&] {
      std::ofstream out(path);
      out << job.text;
      // Closed before the check, since buffered text may fail only when flushed.
      out.close();
      return !out.fail();
    };
    if (attempt()) return;
    std::filesystem::create_directories(dir_);
    if (!attempt())
      LOG_ERROR("game %lld: log file %s not written", static_cast<long long>(job.gameId),
                path.c_str());
  } catch (const std::exception& e) {
    // An exception leaving the thread would end the process.
    LOG_ERROR("game %lld: log file %s not written: %s", static_cast<long long>(job.gameId),
              path.c_str(), e.what());
  }
}

}  // namespace server
