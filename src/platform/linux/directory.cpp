/*
 * Implements Directory on Linux with the descriptor-relative *at calls. Each member operation
 * passes the folder's descriptor and a bare name, so renaming or replacing the path the folder was
 * opened by changes nothing. open, open_again and open_child_folder each wrap a fresh descriptor
 * in a new Directory, and failures become the errno text through last_failure.
 */
#include "platform/directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/linux/file_type.hpp"
#include "platform/system_error.hpp"

namespace vh::platform {
namespace {

// O_DIRECTORY makes the open fail on anything that is not a folder; O_CLOEXEC keeps the descriptor
// out of programs started later.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

Failure last_failure() {
  return fail(last_system_error_text());
}

}  // namespace

Result<Directory> Directory::open(const std::string& path, Links last) {
  const int flags = last == Links::Follow ? kFolderFlags : kFolderFlags | O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) return last_failure();
  return Directory(std::move(fd));
}

Result<Directory> Directory::open_again() const {
  // Opening "." relative to the handle reaches the very folder held, even when its path now leads
  // elsewhere.
  UniqueFd fd(::openat(fd_.get(), ".", kFolderFlags));
  if (!fd) return last_failure();
  return Directory(std::move(fd));
}

Result<Directory> Directory::open_child_folder(const std::string& name) const {
  // O_NOFOLLOW fails on a link at the name, and O_DIRECTORY fails on any other non-folder.
  UniqueFd fd(::openat(fd_.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
  if (!fd) return last_failure();
  return Directory(std::move(fd));
}

Result<bool> Directory::make_child_folder(const std::string& name, unsigned permissions) const {
  if (::mkdirat(fd_.get(), name.c_str(), static_cast<mode_t>(permissions)) == 0) return true;
  if (errno == EEXIST) return false;
  return last_failure();
}

Result<UniqueFd> Directory::create_file_in(const std::string& name, unsigned permissions) const {
  // O_EXCL never opens what is there, and with O_NOFOLLOW a link there is not created through.
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd file(::openat(fd_.get(), name.c_str(), kCreate, static_cast<mode_t>(permissions)));
  // On EEXIST `file` stays empty and is returned as it is, which is the caller's sign that the
  // name is taken.
  if (!file && errno != EEXIST) return last_failure();
  return file;
}

Status Directory::make_link_in(const std::string& name, const std::string& target) const {
  if (::symlinkat(target.c_str(), fd_.get(), name.c_str()) != 0) return last_failure();
  return {};
}

Status Directory::make_hard_link(const Directory& source, const std::string& source_name,
                                 const std::string& name) const {
  // Flags 0: a link is linked itself, never the file it points at.
  if (::linkat(source.fd_.get(), source_name.c_str(), fd_.get(), name.c_str(), 0) != 0) {
    return last_failure();
  }
  return {};
}

Status Directory::remove_child_if_present(const std::string& name) const {
  // Flags 0 remove only members that are not folders; ENOENT means nothing was there and counts as
  // done.
  if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT) return last_failure();
  return {};
}

Result<std::optional<ChildStatus>> Directory::status_of_child(const std::string& name) const {
  struct stat info {};
  if (::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<ChildStatus>();
    return last_failure();
  }
  return std::optional<ChildStatus>(ChildStatus{
      file_type_of(info.st_mode), FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                               static_cast<std::uint64_t>(info.st_ino)}});
}

Status Directory::set_permissions(unsigned permissions) const {
  // fchmod sets the bits exactly as given; the creation mask plays no part here.
  if (::fchmod(fd_.get(), static_cast<mode_t>(permissions)) != 0) return last_failure();
  return {};
}

Status set_file_times(NativeFile fd, std::int64_t seconds, long nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = nanoseconds;
  // Both entries are equal, so the access time [0] and the modification time [1] take the same
  // moment.
  times[1] = times[0];
  if (::futimens(fd, times) != 0) return last_failure();
  return {};
}

Result<std::string> resolve_real_path(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, so it is freed with std::free.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return last_failure();
  return std::string(resolved.get());
}

}  // namespace vh::platform
