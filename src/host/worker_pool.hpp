#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "host/task_runtime.hpp"

namespace vh::host {

// The task runtime: an idle worker takes a new task, otherwise a new worker starts, so blocking
// tasks never wait for each other. Workers idle for `idle_timeout` retire.
class WorkerPool final : public TaskRuntime {
 public:
  explicit WorkerPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  // Waits for the running tasks to end.
  ~WorkerPool() override;

  void spawn(std::function<void()> task) override;

  // Workers alive now (running or idle).
  std::size_t worker_count() const;
  // Workers waiting for a task.
  std::size_t idle_count() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable worker_ended;
    std::deque<std::function<void()>> tasks;
    std::size_t idle = 0;
    std::size_t alive = 0;
    bool stopping = false;
    std::chrono::milliseconds idle_timeout;
  };
  static void work(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace vh::host
