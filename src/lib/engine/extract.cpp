#include "lib/engine/extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "lib/engine/registry.hpp"
#include "lib/engine/unpacker.hpp"
#include "lib/engine/zstd_stream.hpp"
#include "platform/directories.hpp"
#include "platform/file_creation_mask.hpp"
#include "platform/file_io.hpp"

namespace vh::engine {
namespace {

constexpr char kSuccess[] = "Extraction terminée avec succès";
constexpr char kCancelled[] = "Extraction annulée";
// Room for the decompressed bytes handed to the tar reader per read, which the decoder fills with
// at most what one input buffer yields: large enough for few calls, small enough to keep memory
// flat.
constexpr std::size_t kDecodedBlockSize = 1024 * 1024;

// The tar reader pulls decompressed bytes through these callbacks. A decoder failure is kept
// so that its own text reaches the answer.
struct DecodedSource {
  std::unique_ptr<ZstdStream> stream;
  std::vector<unsigned char> block = std::vector<unsigned char>(kDecodedBlockSize);
  std::optional<Failure> failure;
};

la_ssize_t read_decoded(archive* reader, void* user, const void** buffer) noexcept {
  auto* source = static_cast<DecodedSource*>(user);
  auto got = source->stream->read(source->block.data(), source->block.size());
  if (!got) {
    source->failure = got.failure();
    archive_set_error(reader, EIO, "%s", got.error().c_str());
    return -1;
  }
  *buffer = source->block.data();
  return static_cast<la_ssize_t>(got.value());
}

struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveDeleter>;

std::string reader_error(archive* reader, const DecodedSource& source) {
  if (source.failure) return source.failure->message;
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "archive read error";
}

// Where the plain ASCII run from `from` ends: eight bytes at a time, as long paths are mostly that.
std::size_t ascii_run_end(const unsigned char* data, std::size_t from, std::size_t size) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t end = from;
  while (end + sizeof(std::uint64_t) <= size) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + end, sizeof word);
    if ((word & kHighBits) != 0) break;
    end += sizeof word;
  }
  while (end < size && data[end] < 0x80) ++end;
  return end;
}

}  // namespace

std::string lossy_utf8(const std::string& bytes) {
  std::string text;
  lossy_utf8_into(bytes, text);
  return text;
}

void lossy_utf8_into(std::string_view bytes, std::string& text) {
  text.clear();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      // Plain ASCII runs, most of any path, are copied whole.
      const std::size_t end = ascii_run_end(data, i, size);
      text.append(bytes, i, end - i);
      i = end;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t valid = length == 0 ? 0 : 1;
    for (std::size_t k = 1; k < length && i + k < size; ++k) {
      const unsigned char next = data[i + k];
      const unsigned char min = k == 1 ? low : 0x80;
      const unsigned char max = k == 1 ? high : 0xBF;
      if (next < min || next > max) break;
      ++valid;
    }
    if (length != 0 && valid == length) {
      text.append(bytes, i, length);
      i += length;
    } else {
      text += "\xEF\xBF\xBD";  // one replacement for the longest invalid prefix
      i += valid == 0 ? 1 : valid;
    }
  }
}

Result<std::string> extract_file(AppState& state, const ExtractProgressSink& emit,
                                 const std::string& id, const std::string& archive_path,
                                 const std::string& destination) {
  CancelFlag flag = make_cancel_flag();
  if (auto registered = register_extraction(state, id, flag); !registered) {
    return registered.failure();
  }
  auto withdrawn = [&](Failure failure) -> Result<std::string> {
    if (auto removed = withdraw(state, id, flag); !removed) return removed.failure();
    return failure;
  };

  auto archive_fd = platform::open_for_reading(archive_path);
  if (!archive_fd) return withdrawn(archive_fd.failure());
  const auto size = platform::file_size(archive_fd->get());
  if (!size) return withdrawn(size.failure());
  const std::uint64_t archive_size = size.value();

  auto bytes_read = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto stream =
      ZstdStream::open(std::make_unique<CountingReader>(archive_fd->release(), bytes_read));
  if (!stream) return withdrawn(stream.failure());
  DecodedSource source;
  source.stream = std::move(stream.value());

  ArchiveReader reader(archive_read_new());
  if (!reader) return withdrawn(fail("failed to create the tar reader"));
  // Tar formats only (ustar, GNU, pax), and no decompression filter: zstd is ours.
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());

  const unsigned creation_mask = platform::file_creation_mask();
  if (auto created = platform::make_directories(destination, creation_mask); !created) {
    return withdrawn(created.failure());
  }
  auto unpacker = Unpacker::open(destination, creation_mask);
  if (!unpacker) return withdrawn(unpacker.failure());

  if (archive_read_open(reader.get(), &source, nullptr, read_decoded, nullptr) != ARCHIVE_OK) {
    return withdrawn(fail(reader_error(reader.get(), source)));
  }
  const float size_as_float = static_cast<float>(archive_size);
  // One event record for all entries: its path text keeps its room from entry to entry.
  ExtractProgress progress{id, {}, 0.0f};

  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // An item arrived, entry or error: the cancel test comes first.
    if (flag->load()) return withdrawn(fail(kCancelled));
    if (status < ARCHIVE_WARN) return withdrawn(fail(reader_error(reader.get(), source)));

    const char* raw_path = archive_entry_pathname(entry);
    if (raw_path == nullptr) return withdrawn(fail(reader_error(reader.get(), source)));
    lossy_utf8_into(raw_path, progress.current_file);

    if (auto unpacked = unpacker->unpack(reader.get(), entry); !unpacked) {
      return withdrawn(fail(source.failure ? source.failure->message : unpacked.error()));
    }

    const std::uint64_t counted = bytes_read->load();
    const float percentage =
        archive_size == 0 ? 0.0f : static_cast<float>(counted) / size_as_float * 100.0f;
    // Once cancelled, the entry is no longer this call's: a restarted call may own it already. A
    // cancel raises the flag before it takes this lock to drop the entry, so a flag still low
    // under the lock means the entry found is this call's own.
    if (auto updated = update_entry(state, id,
                                    [&](ActiveDownload& item) {
                                      if (!flag->load()) item.percentage = percentage;
                                    });
        !updated) {
      return updated.failure();
    }
    progress.percentage = percentage;
    if (auto sent = emit(progress); !sent) {
      return withdrawn(sent.failure());
    }
  }

  if (auto removed = platform::remove_file(archive_path); !removed) {
    return withdrawn(fail("Erreur suppression archive: " + removed.error()));
  }
  if (auto removed = withdraw(state, id, flag); !removed) return removed.failure();
  reader.reset();
  return std::string(kSuccess);
}

}  // namespace vh::engine
