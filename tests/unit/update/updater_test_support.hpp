#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vh::test {

// A folder of its own under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vh-updater-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its exit status.
inline int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  const std::string text = read_text(path);
  return {text.begin(), text.end()};
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A zip archive made in `dir` by Python's zipfile from a JSON list of [name, content] or
// [name, content, kind] entries, in that order; kind "dir" makes a folder entry, "link" a
// symbolic link to `content`, anything else (or none) a regular file.
inline std::string make_zip_bytes(const std::filesystem::path& dir,
                                  const std::string& entries_json) {
  const std::filesystem::path zip = dir / "made.zip";
  const std::string script =
      "import json,sys,zipfile\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "for e in json.loads(sys.argv[2]):\n"
      "  name,content,kind=e[0],e[1],(e[2] if len(e)>2 else 'file')\n"
      "  if kind=='dir': z.writestr(zipfile.ZipInfo(name),''); continue\n"
      "  i=zipfile.ZipInfo(name); i.create_system=3\n"
      "  i.external_attr=((0o120777 if kind=='link' else 0o100644)<<16)\n"
      "  z.writestr(i,content)\n"
      "z.close()\n";
  if (run("python3 -c " + shell_quote(script) + " " + shell_quote(zip.string()) + " " +
          shell_quote(entries_json)) != 0) {
    throw std::runtime_error("zipfile could not make the archive " + entries_json);
  }
  std::string bytes = read_text(zip);
  std::filesystem::remove(zip);
  return bytes;
}

}  // namespace vh::test
