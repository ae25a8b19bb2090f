/*
 * Test helpers that own a temporary folder, swap one environment variable for a scope, and read or
 * write whole files as raw bytes. TempDir gets a fresh folder from the platform layer and deletes
 * it with everything inside on destruction. ScopedEnv saves the variable's earlier value, or notes
 * that it was unset, and puts that state back in its destructor. Scopes on the same name restore
 * correctly only when they end in reverse order of creation.
 */
#include "temp_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/temp_dir.hpp"

namespace vh::test {

TempDir::TempDir() {
  auto made = platform::make_temp_directory("vh-unit-");
  // A failed creation is recorded as a non-fatal test failure and leaves path_ empty, which the
  // destructor treats as nothing to remove.
  if (!made) ADD_FAILURE() << made.error();
  if (made) path_ = made.value();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // Every filesystem call here fills this error_code instead of throwing, so errors during cleanup
  // are dropped and the destructor never throws.
  std::error_code ignored;
  // Tests may leave folders without write permission behind.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // perm_options::add grants owner read, write and execute while keeping the other bits, so
    // remove_all can list and unlink inside folders a test locked down. Symlinks are skipped so
    // that nothing outside the folder has its permissions changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

namespace {

void set_variable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows.
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // A null getenv result leaves saved_ as nullopt, so the destructor removes the variable instead
  // of restoring a value.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  set_variable(name_, value);
}

ScopedEnv::~ScopedEnv() {
  set_variable(name_, saved_);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The file is opened in binary mode and any existing content is replaced. An open or write
  // failure is not reported to the caller.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace vh::test
