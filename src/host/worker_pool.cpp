/*
 * Runs spawned tasks on detached threads that share one Shared block holding the queue, the
 * counters and the condition variables. Each worker keeps its own reference to that block, so the
 * block stays alive until the last worker ends.
 */
#include "host/worker_pool.hpp"

#include <cstdio>
#include <exception>
#include <thread>

namespace vh::host {

WorkerPool::WorkerPool(std::chrono::milliseconds idle_timeout)
    : shared_(std::make_shared<Shared>()) {
  shared_->idle_timeout = idle_timeout;
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(shared_->mutex);
  shared_->stopping = true;
  shared_->work_ready.notify_all();
  shared_->worker_ended.wait(lock, [&] { return shared_->alive == 0; });
}

void WorkerPool::spawn(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  shared_->tasks.push_back(std::move(task));
  // Every queued task needs a worker of its own: wake an idle one, or start one.
  if (shared_->idle >= shared_->tasks.size()) {
    shared_->work_ready.notify_one();
    return;
  }
  // The worker is counted under the lock before its thread starts, so the destructor waits for it
  // too.
  ++shared_->alive;
  lock.unlock();
  std::thread(work, shared_).detach();
}

std::size_t WorkerPool::worker_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->alive;
}

std::size_t WorkerPool::idle_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->idle;
}

void WorkerPool::work(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (shared->tasks.empty()) {
      // Stopping ends a worker only once the queue is empty, so tasks queued before destruction
      // still run.
      if (shared->stopping) break;
      ++shared->idle;
      const bool woken = shared->work_ready.wait_for(
          lock, shared->idle_timeout, [&] { return !shared->tasks.empty() || shared->stopping; });
      --shared->idle;
      // wait_for with a predicate returns false only when the timeout passes with no task and no
      // stop.
      if (!woken) break;  // idle too long: retire
      continue;
    }
    auto task = std::move(shared->tasks.front());
    shared->tasks.pop_front();
    lock.unlock();
    // An exception is logged to stderr and swallowed, so the worker keeps running.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "a background task failed: %s\n", e.what());
    } catch (...) {
      std::fputs("a background task failed\n", stderr);
    }
    task = nullptr;  // its captures go before the worker counts as idle
    lock.lock();
  }
  --shared->alive;
  shared->worker_ended.notify_all();
}

}  // namespace vh::host
