/*
 * Implements the platform's file operations on Windows: opening, creating, truncating, reading,
 * writing, sizing and removing files, plus copying and whole-file replacement. All writing goes
 * through write_everything, which cuts the bytes into chunks of at most 128 KiB and hands each to
 * a caller's WriteStep or to WriteFile. replace_file_atomically writes a randomly named file
 * beside the link-resolved target, flushes and closes it, then renames it over the target. When
 * the folder refuses new files, it overwrites the target in place instead. Failures carry the
 * system's error text, mostly taken from the thread's last error, so it is read right after the
 * failing call.
 */
#include "platform/file_io.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/system_error.hpp"
#include "platform/windows/random_name.hpp"
#include "platform/windows/text.hpp"

namespace vh::platform {
namespace {

// Random names tried before giving up; only a name that is already taken leads to another try.
constexpr int kMaxNameAttempts = 16;
// Other handles on the same file may read, write, rename or delete it while these handles are
// open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Valid only straight after the failing call, before any other system call can change the last
// error.
Failure last_failure() {
  return fail(last_system_error_text());
}

// The attributes of a file made with `permissions`: without the owner's write bit, read-only.
DWORD attributes_for(unsigned permissions) {
  // Octal 0200 is the owner's write bit: 0644 gives a normal file, 0444 a read-only one, and every
  // other bit is ignored.
  return (permissions & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// An empty handle means CreateFileW failed, and the caller reads the last error next.
UniqueFd create_file(const std::filesystem::path& path, DWORD access, DWORD disposition,
                     DWORD flags) {
  return UniqueFd(::CreateFileW(windows::system_path(path).c_str(), access, kShareAll, nullptr,
                                disposition, flags, nullptr));
}

// The most handed to the system per write, as on the other side.
constexpr std::size_t kMaxWriteSize = 128 * 1024;

// One WriteFile call, returning the count written or -1 with the last error left set. The 64-bit
// offset is split into halves, e.g. 0x100000010 gives Offset 0x10 and OffsetHigh 1. A size capped
// at kMaxWriteSize fits the DWORD cast.
long write_step_of(NativeFile file, const char* data, std::size_t size,
                   std::optional<std::uint64_t> offset) {
  DWORD written = 0;
  OVERLAPPED at{};
  if (offset) {
    at.Offset = static_cast<DWORD>(*offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
  }
  if (!::WriteFile(file, data, static_cast<DWORD>(size), &written, offset ? &at : nullptr)) {
    return -1;
  }
  return static_cast<long>(written);
}

// The one write loop: every byte of `bytes` at the file position, or at `offset` when one is
// given (which on Windows moves the position too), through `write_step` when one is given.
Status write_everything(NativeFile file, std::string_view bytes,
                        std::optional<std::uint64_t> offset, const WriteStep& write_step) {
  // Each pass hands over at most 128 KiB, e.g. 300 KiB goes as 128, 128 and 44 KiB. A short write
  // leaves the rest for the next pass.
  while (!bytes.empty()) {
    const std::size_t size = std::min(bytes.size(), kMaxWriteSize);
    const long written = write_step ? write_step(file, bytes.data(), size)
                                    : write_step_of(file, bytes.data(), size, offset);
    if (written < 0) return last_failure();
    // A step that writes nothing would loop forever, so it ends the loop as a write fault.
    if (written == 0) return fail(system_error_text(ERROR_WRITE_FAULT));
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // The next chunk then lands right after the bytes just written.
    if (offset) *offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

// The file a path stands for: a link is replaced at its target, in the target's own folder, and
// stays a link. A path that does not exist yet is its own answer.
std::filesystem::path resolve_links(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(windows::system_path(path).c_str());
  // Only a reparse point needs resolving; a missing path or a plain file is returned as given.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  const UniqueFd file = create_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0);
  if (!file) return path;
  wchar_t buffer[32768];
  // 32768 characters is the longest path the system hands out. A length at or beyond the buffer
  // means it did not fit, and the path is kept unresolved.
  const DWORD length = ::GetFinalPathNameByHandleW(file.get(), buffer, 32768, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= 32768) return path;
  return std::filesystem::path(std::wstring(buffer, length));
}

// Overwrites the file from the start when no new file may be made beside it.
Status write_in_place(const std::filesystem::path& target, std::string_view bytes,
                      const WriteStep& write_step) {
  // OPEN_ALWAYS creates a missing file and keeps an existing one's bytes until the resize below.
  UniqueFd file = create_file(target, GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (!file) return last_failure();
  if (auto written = write_everything(file.get(), bytes, std::nullopt, write_step); !written) {
    return written;
  }
  // Cutting after the write drops any old tail, e.g. 10 new bytes over a 100-byte file leave
  // exactly 10.
  if (auto cut = resize_file(file.get(), bytes.size()); !cut) return cut;
  if (!::FlushFileBuffers(file.get())) return last_failure();
  if (file.close() != 0) return last_failure();
  return {};
}

}  // namespace

// Returns false, not a failure, when something already stands at `to`. Once the copy exists, any
// later failure deletes it, so no partial copy remains.
Result<bool> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto opened = open_for_reading(from);
  if (!opened) return opened.failure();
  const UniqueFd source = std::move(opened.value());
  UniqueFd copy = create_file(to, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (!copy) {
    if (::GetLastError() == ERROR_FILE_EXISTS) return false;
    return last_failure();
  }
  auto give_up = [&](Failure failure) -> Result<bool> {
    // The copy's handle is closed before the delete. The delete's own result is ignored, and the
    // first failure is the one returned.
    copy.reset();
    ::DeleteFileW(windows::system_path(to).c_str());
    return failure;
  };
  char buffer[64 * 1024];
  for (;;) {
    const auto count = read_some(source.get(), buffer, sizeof buffer);
    if (!count) return give_up(count.failure());
    // A read of zero bytes is the end of the source.
    if (count.value() == 0) break;
    if (auto written = write_all(copy.get(), std::string_view(buffer, count.value())); !written) {
      return give_up(written.failure());
    }
  }
  if (!::FlushFileBuffers(copy.get())) return give_up(last_failure());
  if (copy.close() != 0) return give_up(last_failure());
  return true;
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               const WriteStep& write_step) {
  // Resolving first keeps a link at `path` a link whose target gets the new bytes. The temporary
  // file sits in the target's folder, so the rename stays within one folder.
  const std::filesystem::path target = resolve_links(path);
  UniqueFd file;
  std::filesystem::path temp;
  for (int attempt = 0; attempt < kMaxNameAttempts && !file; ++attempt) {
    temp = target;
    // E.g. "save.dat" becomes "save.dat.tmp-" followed by ten random characters.
    temp += L".tmp-" + windows::wide(windows::random_name(10));
    file = create_file(temp, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    // An error other than a taken name stops the tries and stays the last error for the check
    // below.
    if (!file && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) {
    // After 16 taken names this is ERROR_FILE_EXISTS, which is reported as it stands.
    const DWORD error = ::GetLastError();
    // A folder that lets no new file be made can still hold a file that may be written.
    if (error == ERROR_ACCESS_DENIED) return write_in_place(target, bytes, write_step);
    return fail(system_error_text(static_cast<int>(error)));
  }
  // Removes the temporary file on any failure after its creation, so the target stays as it was.
  auto give_up = [&](Failure failure) -> Status {
    file.reset();
    ::DeleteFileW(windows::system_path(temp).c_str());
    return failure;
  };
  if (auto written = write_everything(file.get(), bytes, std::nullopt, write_step); !written) {
    return give_up(written.failure());
  }
  if (!::FlushFileBuffers(file.get())) return give_up(last_failure());
  if (file.close() != 0) return give_up(last_failure());
  // The target is replaced whole. MOVEFILE_WRITE_THROUGH returns only once the move has reached
  // the disk.
  if (!::MoveFileExW(windows::system_path(temp).c_str(), windows::system_path(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return give_up(last_failure());
  }
  return {};
}

Result<UniqueFd> open_for_reading(const std::filesystem::path& path) {
  UniqueFd file = create_file(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!file) return last_failure();
  return file;
}

Result<UniqueFd> create_new_file(const std::filesystem::path& path, unsigned permissions) {
  // CREATE_NEW fails on anything standing at the name, a link included.
  UniqueFd file = create_file(path, GENERIC_WRITE, CREATE_NEW, attributes_for(permissions));
  if (!file) return last_failure();
  return file;
}

Result<UniqueFd> create_or_truncate_file(const std::filesystem::path& path, unsigned permissions) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link as itself so the check below can see it.
  // FILE_READ_ATTRIBUTES allows that check. An existing file keeps its own attributes.
  UniqueFd file = create_file(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS,
                              attributes_for(permissions) | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!file) return last_failure();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return last_failure();
  // Opened as itself, a link is refused rather than written through.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(system_error_text(ERROR_CANT_RESOLVE_FILENAME));
  }
  // Truncates only after the link check, so a refused link's target is never emptied.
  if (auto cut = resize_file(file.get(), 0); !cut) return cut.failure();
  return file;
}

Result<UniqueFd> replace_with_new_file(const std::filesystem::path& path) {
  constexpr int kCreateAttempts = 4;
  const std::wstring name = windows::system_path(path);
  // Up to four rounds of delete and create. Another round is taken only when some other file
  // appeared at the name between the two steps.
  for (int attempt = 1;; ++attempt) {
    // A new file, never the one standing there: whoever still reads that one keeps it.
    if (!::DeleteFileW(name.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
      return last_failure();
    }
    UniqueFd file =
        create_file(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (file) return file;
    // On the fourth taken name the loop ends with that error.
    if (::GetLastError() != ERROR_FILE_EXISTS || attempt == kCreateAttempts) return last_failure();
  }
}

Result<std::size_t> read_some(NativeFile file, void* buffer, std::size_t size) {
  DWORD got = 0;
  // ReadFile takes a DWORD count, so a request is capped at 1 GiB. Callers may get fewer bytes
  // than asked and must loop.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(file, buffer, wanted, &got, nullptr)) {
    // The writing end of a pipe closed: the end of the input.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return last_failure();
  }
  return static_cast<std::size_t>(got);
}

Status write_all(NativeFile file, std::string_view bytes) {
  return write_everything(file, bytes, std::nullopt, {});
}

Status write_all_at(NativeFile file, std::string_view bytes, std::uint64_t offset) {
  return write_everything(file, bytes, offset, {});
}

Result<std::uint64_t> file_size(NativeFile file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) return last_failure();
  return static_cast<std::uint64_t>(size.QuadPart);
}

Status resize_file(NativeFile file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  // A larger size extends the file; a smaller one drops its tail.
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) {
    return last_failure();
  }
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  if (!::DeleteFileW(windows::system_path(path).c_str())) return last_failure();
  return {};
}

Status set_permissions(const std::filesystem::path& path, unsigned permissions) {
  const std::wstring name = windows::system_path(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure();
  // Only the read-only bit is changed; every other attribute is kept.
  DWORD wanted = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if ((permissions & 0200) == 0) wanted |= FILE_ATTRIBUTE_READONLY;
  if (wanted == attributes) return {};
  // An empty attribute set is given as FILE_ATTRIBUTE_NORMAL, e.g. when a read-only file with no
  // other attributes is made writable.
  if (!::SetFileAttributesW(name.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted)) {
    return last_failure();
  }
  return {};
}

}  // namespace vh::platform
