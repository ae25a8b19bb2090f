#include "app/engine/extract.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/engine/registry.hpp"
#include "app/engine/tar_reader.hpp"
#include "app/engine/unpacker.hpp"
#include "app/engine/zstd_stream.hpp"
#include "base/lossy_utf8.hpp"
#include "platform/directories.hpp"
#include "platform/file_creation_mask.hpp"
#include "platform/file_io.hpp"

namespace vh::engine {
namespace {

constexpr char kSuccess[] = "Extraction terminée avec succès";
constexpr char kCancelled[] = "Extraction annulée";

// The tar reader pulls decompressed bytes from the decoder.
class DecodedSource : public TarSource {
 public:
  explicit DecodedSource(std::unique_ptr<ZstdStream> stream) : stream_(std::move(stream)) {}
  Result<std::size_t> read(void* buffer, std::size_t size) override {
    return stream_->read(buffer, size);
  }

 private:
  std::unique_ptr<ZstdStream> stream_;
};

}  // namespace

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
  // Dropped before the answer, which closes the archive file.
  auto source = std::make_unique<DecodedSource>(std::move(stream.value()));
  auto reader = std::make_unique<TarReader>(*source);

  const unsigned creation_mask = platform::file_creation_mask();
  if (auto created = platform::make_directories(destination, creation_mask); !created) {
    return withdrawn(created.failure());
  }
  auto unpacker = Unpacker::open(destination, creation_mask);
  if (!unpacker) return withdrawn(unpacker.failure());

  const float size_as_float = static_cast<float>(archive_size);
  // One event record for all entries: its path text keeps its room from entry to entry.
  ExtractProgress progress{id, {}, 0.0f};

  for (;;) {
    const auto item = reader->next();
    if (item && !item.value()) break;
    // An item arrived, entry or error: the cancel test comes first.
    if (flag->load()) return withdrawn(fail(kCancelled));
    if (!item) return withdrawn(item.failure());

    lossy_utf8_into(reader->entry().path, progress.current_file);

    if (auto unpacked = unpacker->unpack(*reader); !unpacked) {
      // A read failure met inside the entry's data is the answer, not the write it stopped.
      return withdrawn(reader->failure() ? *reader->failure() : unpacked.failure());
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
  source.reset();
  return std::string(kSuccess);
}

}  // namespace vh::engine
