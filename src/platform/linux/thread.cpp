/*
 * Runs a callable on a new pthread with a chosen stack size and waits for it to end, passing the
 * callable through a ThreadJob that lives on the caller's stack.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include "platform/system_error.hpp"

namespace vh::platform {
namespace {

struct ThreadJob {
  const char* name;
  const std::function<void()>* body;
};

void* thread_start(void* arg) {
  const auto* job = static_cast<const ThreadJob*>(arg);
  pthread_setname_np(pthread_self(), job->name);
  // Nothing may unwind into the system's thread start.
  try {
    (*job->body)();
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

Status run_on_new_thread(const char* name, std::size_t stack_size,
                         const std::function<void()>& body) {
  ThreadJob job{name, &body};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, thread_start, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) return fail(system_error_text(started));
  // Joining before returning keeps `job` and `body` alive for the whole run of thread_start, which
  // holds only pointers to them.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace vh::platform
