#include "host/outgoing_queue.hpp"

#include <algorithm>
#include <utility>

#include "host/json_literal.hpp"
#include "host/json_text.hpp"

namespace vh::host {
namespace {

// The batch is an array literal: the page's parser reads it once, where a string literal for
// JSON.parse was read twice. What returns to the host is the value of `&&`, nothing large.
constexpr std::string_view kScriptHead =
    "window.__VH_INTERNALS__&&window.__VH_INTERNALS__.deliver([";
constexpr std::string_view kScriptTail = "])";

}  // namespace

OutgoingQueue::OutgoingQueue(Hooks hooks, std::size_t limit_bytes)
    : hooks_(std::move(hooks)), limit_bytes_(limit_bytes) {}

void OutgoingQueue::deliver(std::uint32_t callback_id, std::string_view data_json) {
  // The checking, escaping and copying happen here, on the producer's thread, outside the lock.
  // A text goes into the script as code only when it can be nothing but the same data; any
  // other reaches the page through JSON.parse, as the same value, in its place.
  std::string entry;
  entry.reserve(data_json.size() + 32);
  entry += '[';
  entry += std::to_string(callback_id);
  entry += ',';
  if (data_json.empty()) {
    entry += "null";
  } else if (is_plain_json_literal(data_json)) {
    entry += data_json;
  } else {
    entry += "JSON.parse('";
    append_escaped_for_js_single_quoted(entry, data_json);
    entry += "')";
  }
  entry += ']';
  push(Item{std::move(entry), nullptr}, true);
}

void OutgoingQueue::answer_in_order(std::function<void()> answer) {
  push(Item{{}, std::move(answer)}, false);
}

void OutgoingQueue::push(Item item, bool is_delivery) {
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    if (is_delivery && queued_bytes_ > limit_bytes_ && !closed_ && hooks_.may_wait &&
        hooks_.may_wait()) {
      // Back-pressure: the main thread never waits on us, so it always makes room in the end.
      const std::uint64_t generation = generation_;
      room_.wait(lock, [&] { return queued_bytes_ <= limit_bytes_ || generation_ != generation; });
    }
    if (closed_ && is_delivery) return;
    if (is_delivery) queued_bytes_ += item.entry.size();
    items_.push_back(std::move(item));
    // A delivery needs a turn only when none is coming: a script in the page flushes again when
    // done. An answer must not wait for the page to finish a script, so it asks for its own.
    if (!turn_asked_ && (!is_delivery || in_page_ == 0)) turn_asked_ = wake = true;
  }
  if (wake) hooks_.wake();
}

void OutgoingQueue::turn() {
  {
    std::lock_guard lock(mutex_);
    turn_asked_ = false;
  }
  flush();
}

void OutgoingQueue::flush() {
  // A script first goes to the page, then the answers queued right behind it.
  for (Step step = take_step(); !step.empty(); step = take_step()) {
    if (!step.script.empty()) {
      hooks_.evaluate(std::move(step.script), [this] { evaluated(); });
    }
    for (auto& answer : step.answers) answer();
  }
}

OutgoingQueue::Step OutgoingQueue::take_step() {
  Step step;
  std::lock_guard lock(mutex_);
  const std::size_t bytes_before = queued_bytes_;
  if (!closed_ && in_page_ < kScriptsInPage && !items_.empty() && !items_.front().answer) {
    step.script.reserve(std::min(kBatchBytes, queued_bytes_) + kScriptHead.size() + 16);
    step.script += kScriptHead;
    bool first = true;
    while (!items_.empty() && !items_.front().answer && step.script.size() < kBatchBytes) {
      if (!first) step.script += ',';
      first = false;
      step.script += items_.front().entry;
      queued_bytes_ -= items_.front().entry.size();
      items_.pop_front();
    }
    step.script += kScriptTail;
    ++in_page_;
  }
  while (!items_.empty() && items_.front().answer) {
    step.answers.push_back(std::move(items_.front().answer));
    items_.pop_front();
  }
  if (bytes_before > limit_bytes_ && queued_bytes_ <= limit_bytes_) room_.notify_all();
  return step;
}

void OutgoingQueue::evaluated() {
  // When the page has taken all there was, the next events come in a trickle (a download sends
  // one per received chunk), and one small script right after another costs the page far more
  // than its events, on a core the producer could use. Resting one frame lets the next script
  // take all that came meanwhile. A flood that fills a batch goes on at once; an answer never
  // waits for the rest (it asks for its own turn).
  bool rest = false;
  {
    std::lock_guard lock(mutex_);
    rest = hooks_.after_a_frame && queued_bytes_ < kBatchBytes;
  }
  if (rest) {
    hooks_.after_a_frame([this] { rested(); });
    return;
  }
  rested();
}

void OutgoingQueue::rested() {
  {
    std::lock_guard lock(mutex_);
    --in_page_;
  }
  flush();
}

void OutgoingQueue::forget_page() {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(items_, [](const Item& item) { return !item.answer; });
    queued_bytes_ = 0;
    ++generation_;
  }
  room_.notify_all();
}

void OutgoingQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    std::erase_if(items_, [](const Item& item) { return !item.answer; });
    queued_bytes_ = 0;
    ++generation_;
  }
  room_.notify_all();
}

std::size_t OutgoingQueue::queued_bytes() const {
  std::lock_guard lock(mutex_);
  return queued_bytes_;
}

}  // namespace vh::host
