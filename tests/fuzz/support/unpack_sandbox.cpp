/*
 * Implements the unpack sandbox. The constructor makes a temporary folder holding a sentinel
 * folder, a file, and a relative link "link" pointing to "sentinel", then records a snapshot as
 * the expected state. Before each input, `fresh_destination` creates `dest`. Afterwards,
 * `check_and_clear` takes a new snapshot, aborts with a before-and-after report on any difference,
 * and then removes `dest`. Because creating `dest` fails if it still exists, the two calls must
 * alternate.
 */
#include "unpack_sandbox.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/remove_tree.hpp"
#include "platform/temp_dir.hpp"

namespace vh::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr char kDestination[] = "dest";

// Aborting makes the fuzzer record the input as a crash.
[[noreturn]] void stop(const std::string& what) {
  std::fprintf(stderr, "unpack sandbox: %s\n", what.c_str());
  std::abort();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // The stream state is checked after writing, so a failed open or write both stop the run.
  if (!out) stop("cannot write " + path.string());
}

// One line per entry, the entry itself not followed: path, type and permission bits, size,
// modification time, link target or file contents.
std::string describe(const fs::path& root, const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) stop("cannot stat " + path.string());
  // `st_mode` carries both type and permission bits. The modification time in nanoseconds exposes
  // a rewrite even when the content is unchanged.
  std::string line = fs::relative(path, root).string() + " " + std::to_string(info.st_mode) + " " +
                     std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) +
                     "." + std::to_string(info.st_mtim.tv_nsec);
  if (S_ISLNK(info.st_mode)) {
    line += " -> " + fs::read_symlink(path).string();
  } else if (S_ISREG(info.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    // A regular file's contents go into its line, so any change to the content changes the
    // snapshot.
    line += " = " + std::string(std::istreambuf_iterator<char>(in), {});
  }
  return line;
}

}  // namespace

UnpackSandbox::UnpackSandbox(const std::string& name) {
  auto made = platform::make_temp_directory("vh-fuzz-" + name + "-");
  if (!made) stop("cannot make the sandbox: " + made.error());
  root_ = made.value();
  destination_ = root_ / kDestination;
  fs::create_directory(root_ / "sentinel");
  write_file(root_ / "sentinel" / "file", "outside the destination\n");
  write_file(root_ / "file", "outside the destination\n");
  // The link target is relative, so it resolves inside the sandbox.
  fs::create_symlink("sentinel", root_ / "link");
  // Taken before `dest` exists; `snapshot` skips `dest` in any case.
  expected_ = snapshot();
}

UnpackSandbox::~UnpackSandbox() {
  (void)platform::remove_directory_tree(root_.string());
}

std::vector<std::string> UnpackSandbox::snapshot() const {
  // The sandbox itself by its permissions alone: making and removing the destination changes its
  // times.
  struct stat info {};
  if (::lstat(root_.c_str(), &info) != 0) stop("cannot stat " + root_.string());
  // The root's times are left out because creating and removing `dest` changes them.
  std::vector<std::string> lines{". " + std::to_string(info.st_mode)};
  std::error_code error;
  // The error-code form does not throw. The error is checked at each step and again after the
  // loop, because a failed increment ends the iteration.
  for (fs::recursive_directory_iterator it(root_, error), end; it != end; it.increment(error)) {
    if (error) stop("cannot list the sandbox: " + error.message());
    if (it->path() == destination_) {
      // Skips `dest` and everything below it.
      it.disable_recursion_pending();
      continue;
    }
    lines.push_back(describe(root_, it->path()));
  }
  if (error) stop("cannot list the sandbox: " + error.message());
  // Sorted so that the order of directory listing does not affect the comparison.
  std::sort(lines.begin(), lines.end());
  return lines;
}

const fs::path& UnpackSandbox::fresh_destination() {
  // Fails, and aborts, if the previous input's `dest` was not removed.
  if (::mkdir(destination_.c_str(), 0700) != 0) stop("cannot make " + destination_.string());
  return destination_;
}

void UnpackSandbox::check_and_clear() {
  const std::vector<std::string> found = snapshot();
  if (found != expected_) {
    std::string report = "something outside the destination changed; now:\n";
    for (const std::string& line : found) report += "  " + line + "\n";
    report += "before:\n";
    for (const std::string& line : expected_) report += "  " + line + "\n";
    stop(report);
  }
  // `dest` is removed only after the comparison has passed.
  if (auto removed = platform::remove_directory_tree(destination_.string()); !removed) {
    stop("cannot remove " + destination_.string() + ": " + removed.error());
  }
}

}  // namespace vh::fuzz
