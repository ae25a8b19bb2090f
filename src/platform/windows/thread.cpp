#include "platform/thread.hpp"

#include <windows.h>

#include "platform/system_error.hpp"
#include "platform/unique_fd.hpp"
#include "platform/windows/text.hpp"

namespace vh::platform {
namespace {

struct ThreadJob {
  const char* name;
  const std::function<void()>* body;
};

// Windows 10's thread names, looked up because the compiler's headers do not declare them.
void name_this_thread(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (set != nullptr) set(::GetCurrentThread(), windows::wide(name).c_str());
}

DWORD WINAPI thread_start(void* arg) {
  const auto* job = static_cast<const ThreadJob*>(arg);
  name_this_thread(job->name);
  // Nothing may unwind into the system's thread start.
  try {
    (*job->body)();
  } catch (...) {
  }
  return 0;
}

}  // namespace

Status run_on_new_thread(const char* name, std::size_t stack_size,
                         const std::function<void()>& body) {
  ThreadJob job{name, &body};
  // The size reserves the stack's address space, as the main thread's does.
  HANDLE started = ::CreateThread(nullptr, stack_size, thread_start, &job,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (started == nullptr) return fail(last_system_error_text());
  const UniqueFd thread(started);
  ::WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

}  // namespace vh::platform
