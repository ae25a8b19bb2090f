#include "app/start_up.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vh {
namespace {

// A desktop the failing start-up must never reach: reaching it ends the child differently.
class UnreachedDesktop final : public host::Desktop {
 public:
  [[noreturn]] void run(host::AppParts) override {
    std::fputs("the desktop was reached\n", stderr);
    std::_Exit(3);
  }
};

struct ChildOutcome {
  int exit_code = -1;
  std::string standard_error;
};

// Runs start-up in a child process with a context builder that fails, without a display, so any
// attempt to open a window would end differently.
ChildOutcome run_start_up_with_failing_context() {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    UnreachedDesktop desktop;
    run_with(desktop,
             [](host::Context&) { throw std::runtime_error("compiled-in version did not parse"); });
  }
  close(pipe_fds[1]);
  ChildOutcome outcome;
  char buffer[512];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    outcome.standard_error.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

TEST(StartUp, FailedContextEndsWithCode101AndTwoReportsBeforeAnyWindow) {
  const ChildOutcome outcome = run_start_up_with_failing_context();
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.standard_error,
            "thread 'gen-app-context' failed: compiled-in version did not parse\n"
            "the generated application context failed during its creation\n");
}

}  // namespace
}  // namespace vh
