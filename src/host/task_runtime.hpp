#pragma once

#include <functional>

namespace vh::host {

// Runs detached tasks on worker threads. Tasks may block (a download, an extraction), so the
// pool grows when every worker is busy and idle workers retire after a while: any number of
// tasks make progress at once.
class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace vh::host
