#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "app/engine/extract.hpp"
#include "support.hpp"

namespace vh::test {

inline std::string shared_fixture(const std::string& name) {
  return std::string(VH_FIXTURES_DIR) + "/zstd-legacy/" + name;
}

// A copy of a shared fixture archive as dir/game.tar.zst (an extraction deletes its archive).
inline std::string copy_fixture(const std::string& name, const TempDir& dir) {
  const std::string archive = dir / "game.tar.zst";
  shell("cp '" + shared_fixture(name) + "' '" + archive + "'");
  return archive;
}

// `text` with every {key} of `values` replaced by its value.
inline std::string fill_in(std::string text,
                           const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    for (auto at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// Sets the process's creation mask (umask) for the scope's lifetime.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

struct Extraction {
  Result<std::string> answer;
  std::vector<ExtractProgress> events;
};

inline Extraction extract(AppState& state, const std::string& archive, const std::string& dest,
                          std::function<void(const ExtractProgress&)> also = {}) {
  EventLog<ExtractProgress> log;
  auto answer = engine::extract_file(state, log.sink(std::move(also)), "game-1", archive, dest);
  return {std::move(answer), log.events()};
}

// Python tarfile script run with `archive` as its output path; `body` uses `tar` (the open
// TarFile), `add_file(name, data, **attrs)`, `add(kind, name, **attrs)`.
inline void python_tar(const std::string& archive, const std::string& body,
                       const std::string& format = "tarfile.PAX_FORMAT") {
  const std::string script = archive + ".py";
  write_file(
      script,
      "import io, sys, tarfile\n"
      "tar = tarfile.open(sys.argv[1], 'w', format=" +
          format +
          ")\n"
          "def add_file(name, data=b'', **attrs):\n"
          "    info = tarfile.TarInfo(name); info.size = len(data); info.mtime = 1577836800\n"
          "    info.mode = 0o644\n"
          "    for k, v in attrs.items(): setattr(info, k, v)\n"
          "    tar.addfile(info, io.BytesIO(data))\n"
          "def add(kind, name, **attrs):\n"
          "    info = tarfile.TarInfo(name); info.type = kind; info.mtime = 1577836800\n"
          "    info.mode = 0o755\n"
          "    for k, v in attrs.items(): setattr(info, k, v)\n"
          "    tar.addfile(info)\n" +
          body + "\ntar.close()\n");
  shell("python3 '" + script + "' '" + archive + ".tar' && zstd -q -f --rm '" + archive +
        ".tar' -o '" + archive + "'");
}

}  // namespace vh::test
