// Measures how long a GTK program's main loop stays away, from outside: it sends the program's
// window one _NET_WM_PING after another and times each answer, which GDK sends from its main
// loop. Runs until SIGTERM or SIGINT, then prints one JSON line: the pings answered, the longest
// and the mean answer time, and how many answers took longer than 50 ms.
//   loop_probe WINDOW_ID [PAUSE_MS]
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

volatile sig_atomic_t g_stop = 0;

double now_ms() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: loop_probe WINDOW_ID [PAUSE_MS]\n");
    return 2;
  }
  const Window target = std::strtoul(argv[1], nullptr, 0);
  const int pause_ms = argc > 2 ? std::atoi(argv[2]) : 2;
  struct sigaction on_stop {};
  on_stop.sa_handler = [](int) { g_stop = 1; };
  sigaction(SIGTERM, &on_stop, nullptr);
  sigaction(SIGINT, &on_stop, nullptr);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "loop_probe: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  // The answer goes to the root window with the substructure masks.
  XSelectInput(display, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

  long sequence = 0;
  long answered = 0;
  long over_50 = 0;
  double longest = 0;
  double total = 0;
  while (!g_stop) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = ++sequence;  // stands in for the time stamp; echoed back as it is
    event.xclient.data.l[2] = static_cast<long>(target);
    const double sent = now_ms();
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
    bool back = false;
    while (!back && !g_stop) {
      while (!back && XPending(display) > 0) {
        XEvent answer;
        XNextEvent(display, &answer);
        back = answer.type == ClientMessage && answer.xclient.message_type == protocols &&
               answer.xclient.data.l[0] == static_cast<long>(ping) &&
               answer.xclient.data.l[1] == sequence;
      }
      if (back) break;
      struct pollfd fd {
        ConnectionNumber(display), POLLIN, 0
      };
      poll(&fd, 1, 100);
    }
    if (!back) break;
    const double took = now_ms() - sent;
    ++answered;
    total += took;
    longest = std::max(longest, took);
    if (took > 50) ++over_50;
    if (pause_ms > 0) {
      struct timespec pause {
        0, pause_ms * 1000000L
      };
      nanosleep(&pause, nullptr);
    }
  }
  std::printf("{\"pings\": %ld, \"longest_ms\": %.2f, \"mean_ms\": %.3f, \"over_50ms\": %ld}\n",
              answered, longest, answered > 0 ? total / static_cast<double>(answered) : 0.0,
              over_50);
  XCloseDisplay(display);
  return 0;
}
