#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vh::host {

// What a webview sends to its page: deliveries (a callback id and a JSON text) and the answers to
// the page's calls, queued from any thread and handed to the page on the main thread, in order.
// Deliveries between two answers go as one script; at most `kScriptsInPage` scripts are in the
// page at a time, and one takes about `kBatchBytes` at most, so a flood of events neither piles
// up in the page ahead of input nor stalls one main-loop turn. After a script that left less
// than a batch behind, the next waits about a frame (`after_a_frame`), so a trickle of events goes
// in few scripts. An answer never overtakes what was queued before it, and never waits for that
// frame.
class OutgoingQueue {
 public:
  struct Hooks {
    // Asks for one call of `turn()` on the main thread. Safe from any thread.
    std::function<void()> wake;
    // Runs `script` in the page; `done` is called on the main thread once the page has run it
    // (or could not), and not after the queue is gone. Main thread.
    std::function<void(std::string script, std::function<void()> done)> evaluate;
    // Whether the calling thread may wait for room. False on the main thread: it is the one that
    // makes room, so it never waits.
    std::function<bool()> may_wait;
    // Calls `work` on the main thread about one page frame from now, and not after the queue is
    // gone. Optional: without it the next script follows as soon as the page has run the last.
    std::function<void(std::function<void()> work)> after_a_frame;
  };

  // The page draws a frame between two scripts of ours, and with a card on show a frame costs
  // far more than running a script of this size, so under a flood the count of scripts, not
  // their bytes, sets the pace: a quarter of this size sent long-path events at about half the
  // speed.
  static constexpr std::size_t kBatchBytes = 1024 * 1024;
  static constexpr std::size_t kDefaultLimitBytes = 8 * 1024 * 1024;
  // With one script in the page, the page sat idle from the end of each script until the next
  // reached it; a second one waiting there took long-path events about a tenth faster. The page
  // runs scripts in the order they were handed to it.
  static constexpr int kScriptsInPage = 2;

  explicit OutgoingQueue(Hooks hooks, std::size_t limit_bytes = kDefaultLimitBytes);
  OutgoingQueue(const OutgoingQueue&) = delete;
  OutgoingQueue& operator=(const OutgoingQueue&) = delete;

  // Any thread. The text for the page is made here, on the caller's thread. When more than the
  // limit waits for the page, a caller that may wait does so until the page has taken some, the
  // page is replaced or the queue is closed: every event is sent, none is dropped for speed.
  void deliver(std::uint32_t callback_id, std::string_view data_json);
  // Any thread. `answer` runs on the main thread once everything queued before it has gone out.
  void answer_in_order(std::function<void()> answer);

  // Main thread: the turn asked for by `wake`.
  void turn();
  // Main thread: a new page replaces the old one. Deliveries still queued were meant for the old
  // page and go; answers still go out, to whoever listens. Waiting callers are released.
  void forget_page();
  // Any thread: the page is gone. Waiting callers are released, deliveries dropped from now on;
  // answers still run, on the main thread, for their callers to clean up.
  void close();

  // Bytes of deliveries queued and not yet handed to the page.
  std::size_t queued_bytes() const;

 private:
  struct Item {
    // "[<id>,<JSON>]", or "[<id>,JSON.parse('<JSON escaped>')]" for a text that is not safe
    // as code (see is_plain_json_literal)
    std::string entry;
    std::function<void()> answer;  // set for an answer instead
  };
  struct Step {
    std::string script;
    std::vector<std::function<void()>> answers;
    bool empty() const { return script.empty() && answers.empty(); }
  };

  void push(Item item, bool is_delivery);
  void flush();
  Step take_step();
  void evaluated();
  void rested();

  Hooks hooks_;
  const std::size_t limit_bytes_;

  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<Item> items_;
  std::size_t queued_bytes_ = 0;
  // A turn was asked for and has not run yet.
  bool turn_asked_ = false;
  // Scripts handed to the page and not done yet, a resting one included until its frame is over;
  // a completion flushes again, so deliveries need no turn while one is in the page.
  int in_page_ = 0;
  bool closed_ = false;
  // Counts page replacements and closing, so a waiting caller sees it was released.
  std::uint64_t generation_ = 0;
};

}  // namespace vh::host
