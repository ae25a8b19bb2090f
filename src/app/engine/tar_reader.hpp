#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vh::engine {

// Where a tar reader takes its bytes from: fills up to `size` bytes of `buffer`; 0 at the end.
class TarSource {
 public:
  virtual ~TarSource() = default;
  virtual Result<std::size_t> read(void* buffer, std::size_t size) = 0;
};

enum class TarEntryType { File, Folder, Symlink, HardLink, Special };

// One stretch of a sparse file's data: where it lies in the unpacked file.
struct TarSegment {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct TarEntry {
  std::string path;         // as stored, extended names included
  std::string link_target;  // of a symbolic or hard link
  TarEntryType type = TarEntryType::File;
  unsigned mode = 0;
  std::uint64_t size = 0;  // of the file once unpacked, holes included
  std::int64_t mtime = 0;
  long mtime_nsec = 0;
  // A sparse file's data segments in archive order; empty for a plain file, whose data is one
  // run from offset 0.
  bool sparse = false;
  std::vector<TarSegment> segments;
};

// A piece of an entry's data: where it goes in the unpacked file.
struct TarData {
  std::uint64_t offset = 0;
  std::string_view bytes;  // empty at the end of the entry's data
};

// Reads a tar stream (v7, ustar, pax, GNU, with GNU and pax sparse files) in one pass. Everything
// taken from a header is bounded before it is used; a damaged or hostile header is a clear error
// and never a read outside what was received. Nothing is read past the end-of-archive block.
class TarReader {
 public:
  // Extended names, link targets, pax headers and sparse maps longer than this are refused.
  static constexpr std::size_t kMaxMetadataSize = 1024 * 1024;
  static constexpr std::size_t kMaxSparseSegments = 65536;
  static constexpr std::size_t kDefaultBufferSize = 1024 * 1024;

  explicit TarReader(TarSource& source, std::size_t buffer_size = kDefaultBufferSize);

  // Moves to the next entry, skipping whatever is left of the current one's data. True: an entry
  // is in entry(); false: the archive ended.
  Result<bool> next();
  const TarEntry& entry() const { return entry_; }
  // The next piece of the current entry's data, a view into the reader's buffer that stays valid
  // until the next call.
  Result<TarData> read_data();
  // The failure that stopped reading, the source's own included; none while all is well.
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  Result<bool> next_entry();
  Result<TarData> next_data();
  Result<bool> fill(std::size_t wanted);
  Result<std::size_t> refill();
  Status want_bytes();
  Status skip(std::uint64_t count);
  Status read_metadata(std::uint64_t size, std::string& into);
  Status skip_rest_of_entry();
  Status apply_pax(std::string_view records);
  Status read_sparse_map_in_data();
  Status finish_sparse();
  Status read_gnu_sparse_map(const unsigned char* header);
  Result<bool> hard_link_carries_data();

  TarSource& source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool source_ended_ = false;
  std::optional<Failure> failure_;
  bool ended_ = false;
  bool pax_seen_ = false;
  bool header_seen_ = false;  // a header block was read: the input is at least an archive

  TarEntry entry_;
  std::uint64_t data_left_ = 0;     // stored data bytes of the entry not yet handed out
  std::uint64_t data_done_ = 0;     // stored data bytes handed out
  std::uint64_t padding_left_ = 0;  // block padding after them
  std::size_t segment_ = 0;         // the sparse segment being handed out
  std::uint64_t segment_done_ = 0;  // bytes of it handed out

  // Kept across entries so that reading one allocates nothing once they have grown.
  std::string long_name_;
  std::string long_link_;
  std::string pax_path_;
  std::string pax_link_;
  std::string sparse_name_;
  std::string metadata_;
  struct Overrides {
    bool long_name = false;
    bool long_link = false;
    bool pax_path = false;
    bool pax_link = false;
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> mtime;
    long mtime_nsec = 0;
    // pax sparse files: the version, the full size, the name and the map given in records
    int sparse_major = -1;
    int sparse_minor = -1;
    std::optional<std::uint64_t> sparse_size;
    bool sparse_name = false;
    bool sparse_map = false;
    std::optional<std::uint64_t> pending_offset;  // version 0.0: an offset waiting for its length
  } overrides_;
};

}  // namespace vh::engine
