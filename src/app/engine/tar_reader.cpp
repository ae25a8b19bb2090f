#include "app/engine/tar_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace vh::engine {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::uint64_t kMaxSize =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

constexpr char kChecksumText[] = "archive header checksum mismatch";
constexpr char kTruncatedText[] = "truncated tar archive";
constexpr char kEmptyText[] = "empty tar archive";
constexpr char kNumberText[] = "invalid number in archive header";
constexpr char kPaxText[] = "invalid pax extended header";
constexpr char kSparseText[] = "invalid sparse file map in archive";
constexpr char kTooLargeText[] = "archive header too large";

// Where the fields of a header block lie.
constexpr std::size_t kNameAt = 0, kNameSize = 100;
constexpr std::size_t kModeAt = 100, kModeSize = 8;
constexpr std::size_t kSizeAt = 124, kSizeSize = 12;
constexpr std::size_t kMtimeAt = 136, kMtimeSize = 12;
constexpr std::size_t kChecksumAt = 148, kChecksumSize = 8;
constexpr std::size_t kTypeAt = 156;
constexpr std::size_t kLinkAt = 157, kLinkSize = 100;
constexpr std::size_t kMagicAt = 257;
constexpr std::size_t kPrefixAt = 345, kPrefixSize = 155;
// The old GNU sparse map: four entries in the header, 21 in each extension block after it.
constexpr std::size_t kGnuSparseAt = 386, kGnuSparseEntries = 4;
constexpr std::size_t kGnuExtendedAt = 482, kGnuRealSizeAt = 483;
constexpr std::size_t kExtensionEntries = 21, kExtensionExtendedAt = 504;
constexpr std::size_t kSparseEntrySize = 24;

std::uint64_t padded(std::uint64_t size) {
  return (size + kBlock - 1) / kBlock * kBlock;  // size is at most 2^63 - 1: no overflow
}

std::string_view field_text(const unsigned char* at, std::size_t width) {
  const char* text = reinterpret_cast<const char*>(at);
  const void* nul = std::memchr(text, '\0', width);
  return {text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : width};
}

bool is_blank(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// An octal field as common readers take it: one NUL that an overflowing field before may have
// left, blanks, then octal digits ended by the field's end, a NUL or a blank (what follows that
// is not looked at). No digits before a NUL is 0; a field of blanks, or any other byte after the
// digits, is damaged: nothing.
std::optional<std::int64_t> parse_octal(const unsigned char* at, std::size_t width) {
  std::size_t i = at[0] == '\0' ? 1 : 0;
  while (i < width && is_blank(at[i])) ++i;
  if (i == width) return std::nullopt;
  std::int64_t value = 0;  // fields are at most 12 bytes: 36 bits
  for (; i < width && at[i] >= '0' && at[i] <= '7'; ++i) value = value * 8 + (at[i] - '0');
  if (i < width && at[i] != '\0' && !is_blank(at[i])) return std::nullopt;
  return value;
}

// A numeric field: octal, or GNU base-256 (two's complement, big-endian) led by 0x80 for a value
// of 0 or more and by 0xFF for a negative one. Nothing when it is damaged or the value does not
// fit 64 signed bits.
std::optional<std::int64_t> parse_number(const unsigned char* at, std::size_t width) {
  if (at[0] != 0x80 && at[0] != 0xFF) return parse_octal(at, width);
  const bool negative = at[0] == 0xFF;
  // The magnitude of a negative value is taken from the complement: -1 - ~value.
  const unsigned char flip = negative ? 0xFF : 0x00;
  std::uint64_t value = 0;
  for (std::size_t i = 1; i < width; ++i) {
    if (value > (kMaxSize >> 8)) return std::nullopt;
    value = (value << 8) | static_cast<unsigned char>(at[i] ^ flip);
  }
  const auto magnitude = static_cast<std::int64_t>(value);
  return negative ? -magnitude - 1 : magnitude;
}

// Common readers accept the sum of the bytes taken unsigned or signed, the checksum field
// counted as spaces.
bool checksum_matches(const unsigned char* header) {
  const auto stored = parse_octal(header + kChecksumAt, kChecksumSize);
  if (!stored) return false;
  // Eight bytes at a time: byte sums gathered in 16-bit lanes (64 words add up to at most 32,640
  // each) and high bits counted in byte lanes (at most 64 each). A byte taken signed counts 256
  // less when its high bit is set.
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFULL;
  constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;
  std::uint64_t pair_sums = 0;
  std::uint64_t high_counts = 0;
  for (std::size_t at = 0; at < kBlock; at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, header + at, sizeof word);
    pair_sums += (word & kLowBytes) + ((word >> 8) & kLowBytes);
    high_counts += (word >> 7) & kLowBits;
  }
  std::int64_t unsigned_sum = 0;
  std::int64_t high_bytes = 0;
  for (int lane = 0; lane < 4; ++lane) {
    unsigned_sum += static_cast<std::int64_t>((pair_sums >> (16 * lane)) & 0xFFFF);
  }
  for (int lane = 0; lane < 8; ++lane) {
    high_bytes += static_cast<std::int64_t>((high_counts >> (8 * lane)) & 0xFF);
  }
  // The checksum field itself counts as spaces.
  for (std::size_t i = kChecksumAt; i < kChecksumAt + kChecksumSize; ++i) {
    unsigned_sum += ' ' - header[i];
    high_bytes -= header[i] >> 7;
  }
  const std::int64_t signed_sum = unsigned_sum - 256 * high_bytes;
  return *stored == unsigned_sum || *stored == signed_sum;
}

bool all_zero(const unsigned char* block) {
  return std::all_of(block, block + kBlock, [](unsigned char byte) { return byte == 0; });
}

// A decimal number of a pax record or a sparse map: digits only, at most 2^63 - 1.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMaxSize - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A pax time: seconds, optionally negative, with an optional fraction (nanoseconds kept).
bool parse_time(std::string_view text, std::int64_t& seconds, long& nanoseconds) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  const auto whole = parse_decimal(text.substr(0, dot));
  if (!whole) return false;
  long fraction = 0;
  if (dot != std::string_view::npos) {
    const std::string_view digits = text.substr(dot + 1);
    long scale = 100000000;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      fraction += (c - '0') * scale;
      scale /= 10;
    }
  }
  seconds = static_cast<std::int64_t>(*whole);
  nanoseconds = fraction;
  if (negative) {
    seconds = -seconds;
    if (nanoseconds > 0) {
      seconds -= 1;
      nanoseconds = 1000000000 - nanoseconds;
    }
  }
  return true;
}

// The value of a pax record or a GNU long name as a path: up to its first NUL.
void assign_path(std::string& into, std::string_view text) {
  into.assign(text.substr(0, std::min(text.find('\0'), text.size())));
}

}  // namespace

TarReader::TarReader(TarSource& source, std::size_t buffer_size)
    : source_(source), buffer_(std::max(buffer_size, 2 * kBlock)) {}

Result<std::size_t> TarReader::refill() {
  if (failure_) return *failure_;
  if (source_ended_ || end_ == buffer_.size()) return std::size_t{0};
  auto got = source_.read(buffer_.data() + end_, buffer_.size() - end_);
  if (!got) {
    failure_ = got.failure();
    return *failure_;
  }
  if (got.value() == 0) source_ended_ = true;
  end_ += std::min(got.value(), buffer_.size() - end_);
  return got.value();
}

// Makes `wanted` bytes (at most two blocks) lie together from begin_; false at the end of input.
Result<bool> TarReader::fill(std::size_t wanted) {
  if (end_ - begin_ >= wanted) return true;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < wanted) {
    auto got = refill();
    if (!got) return got.failure();
    if (got.value() == 0) return false;
  }
  return true;
}

// Makes at least one byte available from begin_; inside an entry the input must not end.
Status TarReader::want_bytes() {
  if (begin_ != end_) return {};
  begin_ = end_ = 0;
  auto got = refill();
  if (!got) return got.failure();
  if (got.value() == 0) return fail(kTruncatedText);
  return {};
}

Status TarReader::skip(std::uint64_t count) {
  while (count > 0) {
    if (auto some = want_bytes(); !some) return some;
    const std::size_t step =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - begin_));
    begin_ += step;
    count -= step;
  }
  return {};
}

Status TarReader::read_metadata(std::uint64_t size, std::string& into) {
  if (size > kMaxMetadataSize) return fail(kTooLargeText);
  into.clear();
  std::uint64_t left = size;
  while (left > 0) {
    if (auto some = want_bytes(); !some) return some;
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, end_ - begin_));
    into.append(buffer_.data() + begin_, step);
    begin_ += step;
    left -= step;
  }
  return skip(padded(size) - size);
}

Status TarReader::skip_rest_of_entry() {
  const std::uint64_t rest = data_left_ + padding_left_;
  data_left_ = 0;
  padding_left_ = 0;
  return skip(rest);
}

Status TarReader::apply_pax(std::string_view records) {
  Overrides& o = overrides_;
  std::size_t at = 0;
  while (at < records.size()) {
    if (records[at] == '\0') break;  // padding after the last record
    // "<length> <key>=<value>\n", the length counting the whole record.
    std::size_t digits_end = at;
    while (digits_end < records.size() && digits_end - at < 20 && records[digits_end] >= '0' &&
           records[digits_end] <= '9') {
      ++digits_end;
    }
    const auto length = parse_decimal(records.substr(at, digits_end - at));
    if (!length || digits_end >= records.size() || records[digits_end] != ' ')
      return fail(kPaxText);
    const std::size_t header_length = digits_end - at + 1;
    if (*length <= header_length || *length > records.size() - at) return fail(kPaxText);
    const std::string_view record = records.substr(at, static_cast<std::size_t>(*length));
    if (record.back() != '\n') return fail(kPaxText);
    const std::string_view body = record.substr(header_length, record.size() - header_length - 1);
    const std::size_t equals = body.find('=');
    if (equals == std::string_view::npos || equals == 0) return fail(kPaxText);
    const std::string_view key = body.substr(0, equals);
    const std::string_view value = body.substr(equals + 1);
    at += record.size();

    if (key == "path") {
      assign_path(pax_path_, value);
      o.pax_path = true;
    } else if (key == "linkpath") {
      assign_path(pax_link_, value);
      o.pax_link = true;
    } else if (key == "size") {
      o.size = parse_decimal(value);
      if (!o.size) return fail(kPaxText);
    } else if (key == "mtime") {
      std::int64_t seconds = 0;
      if (!parse_time(value, seconds, o.mtime_nsec)) return fail(kPaxText);
      o.mtime = seconds;
    } else if (key == "GNU.sparse.major" || key == "GNU.sparse.minor") {
      const auto number = parse_decimal(value);
      if (!number || *number > 100) return fail(kPaxText);
      (key == "GNU.sparse.major" ? o.sparse_major : o.sparse_minor) = static_cast<int>(*number);
    } else if (key == "GNU.sparse.name") {
      assign_path(sparse_name_, value);
      o.sparse_name = true;
    } else if (key == "GNU.sparse.realsize" || key == "GNU.sparse.size") {
      o.sparse_size = parse_decimal(value);
      if (!o.sparse_size) return fail(kPaxText);
    } else if (key == "GNU.sparse.numblocks") {
      o.sparse_map = true;
    } else if (key == "GNU.sparse.offset") {
      o.pending_offset = parse_decimal(value);
      if (!o.pending_offset) return fail(kPaxText);
      o.sparse_map = true;
    } else if (key == "GNU.sparse.numbytes") {
      const auto length_of = parse_decimal(value);
      if (!length_of || !o.pending_offset) return fail(kSparseText);
      if (entry_.segments.size() >= kMaxSparseSegments) return fail(kTooLargeText);
      entry_.segments.push_back({*o.pending_offset, *length_of});
      o.pending_offset.reset();
    } else if (key == "GNU.sparse.map") {
      // "offset,length,offset,length,..."
      o.sparse_map = true;
      entry_.segments.clear();
      std::size_t from = 0;
      std::optional<std::uint64_t> offset;
      while (from <= value.size()) {
        std::size_t comma = value.find(',', from);
        if (comma == std::string_view::npos) comma = value.size();
        const auto number = parse_decimal(value.substr(from, comma - from));
        if (!number) return fail(kSparseText);
        if (offset) {
          if (entry_.segments.size() >= kMaxSparseSegments) return fail(kTooLargeText);
          entry_.segments.push_back({*offset, *number});
          offset.reset();
        } else {
          offset = number;
        }
        from = comma + 1;
      }
      if (offset) return fail(kSparseText);
    }
  }
  return {};
}

// The old GNU sparse header: up to four segments in the header, then extension blocks of 21.
Status TarReader::read_gnu_sparse_map(const unsigned char* header) {
  auto add = [&](const unsigned char* at) -> Result<bool> {
    if (at[0] == '\0') return false;  // the list ended
    const auto offset = parse_number(at, 12);
    const auto length = parse_number(at + 12, 12);
    if (!offset || !length || *offset < 0 || *length < 0) return fail(kSparseText);
    if (entry_.segments.size() >= kMaxSparseSegments) return fail(kTooLargeText);
    entry_.segments.push_back(
        {static_cast<std::uint64_t>(*offset), static_cast<std::uint64_t>(*length)});
    return true;
  };
  entry_.segments.clear();
  for (std::size_t i = 0; i < kGnuSparseEntries; ++i) {
    auto added = add(header + kGnuSparseAt + i * kSparseEntrySize);
    if (!added) return added.failure();
    if (!added.value()) break;
  }
  bool extended = header[kGnuExtendedAt] != 0;
  while (extended) {
    auto got = fill(kBlock);
    if (!got) return got.failure();
    if (!got.value()) return fail(kTruncatedText);
    std::array<unsigned char, kBlock> block{};
    std::memcpy(block.data(), buffer_.data() + begin_, kBlock);
    begin_ += kBlock;
    for (std::size_t i = 0; i < kExtensionEntries; ++i) {
      auto added = add(block.data() + i * kSparseEntrySize);
      if (!added) return added.failure();
      if (!added.value()) break;
    }
    extended = block[kExtensionExtendedAt] != 0;
  }
  return {};
}

// Sparse format 1.0: the map leads the data as decimal lines (count, then offset and length of
// each segment) filling whole blocks.
Status TarReader::read_sparse_map_in_data() {
  metadata_.clear();
  std::size_t parsed = 0;
  auto next_number = [&]() -> Result<std::uint64_t> {
    for (;;) {
      const std::size_t newline = metadata_.find('\n', parsed);
      if (newline != std::string::npos) {
        const auto number =
            parse_decimal(std::string_view(metadata_).substr(parsed, newline - parsed));
        if (!number) return fail(kSparseText);
        parsed = newline + 1;
        return *number;
      }
      if (data_left_ < kBlock) return fail(kSparseText);
      if (metadata_.size() + kBlock > kMaxMetadataSize) return fail(kTooLargeText);
      auto got = fill(kBlock);
      if (!got) return got.failure();
      if (!got.value()) return fail(kTruncatedText);
      metadata_.append(buffer_.data() + begin_, kBlock);
      begin_ += kBlock;
      data_left_ -= kBlock;
    }
  };
  const auto count = next_number();
  if (!count) return count.failure();
  if (count.value() > kMaxSparseSegments) return fail(kTooLargeText);
  entry_.segments.clear();
  for (std::uint64_t i = 0; i < count.value(); ++i) {
    const auto offset = next_number();
    if (!offset) return offset.failure();
    const auto length = next_number();
    if (!length) return length.failure();
    entry_.segments.push_back({offset.value(), length.value()});
  }
  return {};
}

// The segments must follow one another inside the file and hold exactly the data stored.
Status TarReader::finish_sparse() {
  std::uint64_t stored = 0;
  std::uint64_t end = 0;
  for (const TarSegment& segment : entry_.segments) {
    if (segment.offset < end || segment.offset > entry_.size ||
        segment.length > entry_.size - segment.offset) {
      return fail(kSparseText);
    }
    end = segment.offset + segment.length;
    stored += segment.length;
  }
  if (stored != data_left_) return fail(kSparseText);
  entry_.sparse = true;
  segment_ = 0;
  segment_done_ = 0;
  return {};
}

// A hard link has no data of its own: writers put the target's size in its header, with or
// without a pax size record. Only pax lets a link carry data, and then the block after the
// header is that data rather than a header, an end block or the end of the input.
Result<bool> TarReader::hard_link_carries_data() {
  if (!pax_seen_) return false;
  auto got = fill(kBlock);
  if (!got) return got.failure();
  if (!got.value()) return false;
  const auto* block = reinterpret_cast<const unsigned char*>(buffer_.data() + begin_);
  return !all_zero(block) && !checksum_matches(block);
}

Result<bool> TarReader::next() {
  if (failure_) return *failure_;
  if (ended_) return false;
  auto read = next_entry();
  // A failure leaves the stream at an unknown place: it is the answer from now on.
  if (!read) failure_ = read.failure();
  return read;
}

Result<TarData> TarReader::read_data() {
  if (failure_) return *failure_;
  auto read = next_data();
  if (!read) failure_ = read.failure();
  return read;
}

Result<bool> TarReader::next_entry() {
  if (auto skipped = skip_rest_of_entry(); !skipped) return skipped.failure();

  overrides_ = Overrides();
  entry_.segments.clear();
  entry_.sparse = false;
  std::array<unsigned char, kBlock> header{};
  std::uint64_t header_size = 0;
  for (;;) {
    auto got = fill(kBlock);
    if (!got) return got.failure();
    if (!got.value()) {
      // Not even an end block: nothing says this was ever an archive.
      if (!header_seen_ && begin_ == end_) return fail(kEmptyText);
      if (begin_ == end_) {
        ended_ = true;  // the input ended on a block boundary: taken as the end
        return false;
      }
      return fail(kTruncatedText);
    }
    const auto* block = reinterpret_cast<const unsigned char*>(buffer_.data() + begin_);
    if (all_zero(block)) {
      ended_ = true;  // nothing after this block is ever looked at
      return false;
    }
    if (!checksum_matches(block)) return fail(kChecksumText);
    std::memcpy(header.data(), block, kBlock);
    begin_ += kBlock;
    header_seen_ = true;

    const auto size_field = parse_number(header.data() + kSizeAt, kSizeSize);
    if (!size_field || *size_field < 0) return fail(kNumberText);
    const auto size = static_cast<std::uint64_t>(*size_field);
    header_size = size;
    const char type = static_cast<char>(header[kTypeAt]);
    Status read;
    bool is_entry = false;
    switch (type) {
      case 'L':
        read = read_metadata(size, long_name_);
        long_name_.resize(std::min(long_name_.find('\0'), long_name_.size()));
        overrides_.long_name = true;
        break;
      case 'K':
        read = read_metadata(size, long_link_);
        long_link_.resize(std::min(long_link_.find('\0'), long_link_.size()));
        overrides_.long_link = true;
        break;
      case 'x':
      case 'X':
        pax_seen_ = true;
        read = read_metadata(size, metadata_);
        if (read) read = apply_pax(metadata_);
        break;
      case 'g':  // global pax settings are not applied, as common readers do
        pax_seen_ = true;
        read = skip(padded(size));
        break;
      case 'A':  // Solaris access lists: not applied
        read = skip(padded(size));
        break;
      case 'V':  // a GNU volume label, which carries no data
        break;
      default:
        is_entry = true;
        break;
    }
    if (!read) return read.failure();
    if (is_entry) break;
  }

  const unsigned char* h = header.data();
  const bool posix = std::memcmp(h + kMagicAt, "ustar\0", 6) == 0;
  const char type = static_cast<char>(h[kTypeAt]);
  TarEntry& e = entry_;
  // Swapped rather than copied: both strings keep their room for the entries to come.
  if (overrides_.pax_path) {
    e.path.swap(pax_path_);
  } else if (overrides_.long_name) {
    e.path.swap(long_name_);
  } else {
    e.path.clear();
    const std::string_view prefix = posix ? field_text(h + kPrefixAt, kPrefixSize) : "";
    if (!prefix.empty()) {
      e.path.append(prefix);
      e.path += '/';
    }
    e.path.append(field_text(h + kNameAt, kNameSize));
  }
  if (overrides_.pax_link) {
    e.link_target.swap(pax_link_);
  } else if (overrides_.long_link) {
    e.link_target.swap(long_link_);
  } else {
    e.link_target.assign(field_text(h + kLinkAt, kLinkSize));
  }
  const auto mode = parse_number(h + kModeAt, kModeSize);
  const auto mtime = parse_number(h + kMtimeAt, kMtimeSize);
  if (!mode || !mtime) return fail(kNumberText);
  e.mode = static_cast<unsigned>(*mode) & 07777;
  e.mtime = overrides_.mtime ? *overrides_.mtime : *mtime;
  e.mtime_nsec = overrides_.mtime ? overrides_.mtime_nsec : 0;
  const std::uint64_t stored = overrides_.size ? *overrides_.size : header_size;
  data_left_ = stored;
  data_done_ = 0;
  switch (type) {
    case '1':
      e.type = TarEntryType::HardLink;
      if (data_left_ > 0) {
        auto carries = hard_link_carries_data();
        if (!carries) return carries.failure();
        if (!carries.value()) data_left_ = 0;
      }
      break;
    case '2':
      e.type = TarEntryType::Symlink;
      data_left_ = 0;
      break;
    case '3':
    case '4':
    case '6':
      e.type = TarEntryType::Special;
      data_left_ = 0;
      break;
    case '5':
      e.type = TarEntryType::Folder;
      data_left_ = 0;
      break;
    case 'D':  // a GNU dump folder: its data lists names and is skipped
      e.type = TarEntryType::Folder;
      break;
    case 'M':  // the rest of a file from another volume: nothing to unpack
      e.type = TarEntryType::Special;
      break;
    default:  // regular files, contiguous files and unknown types alike
      e.type = TarEntryType::File;
      break;
  }
  e.size = e.type == TarEntryType::File ? stored : 0;
  padding_left_ = padded(data_left_) - data_left_;

  if (e.type == TarEntryType::File) {
    Status sparse;
    if (type == 'S') {
      const auto real = parse_number(h + kGnuRealSizeAt, 12);
      if (!real || *real < 0) return fail(kSparseText);
      sparse = read_gnu_sparse_map(h);
      e.size = static_cast<std::uint64_t>(*real);
      if (sparse) sparse = finish_sparse();
    } else if (overrides_.sparse_major == 1) {
      if (!overrides_.sparse_size) return fail(kSparseText);
      e.size = *overrides_.sparse_size;
      sparse = read_sparse_map_in_data();
      if (sparse) sparse = finish_sparse();
    } else if (overrides_.sparse_map) {
      if (!overrides_.sparse_size || overrides_.pending_offset) return fail(kSparseText);
      e.size = *overrides_.sparse_size;
      sparse = finish_sparse();
    }
    if (!sparse) return sparse.failure();
    if (overrides_.sparse_name && e.sparse) e.path.swap(sparse_name_);
    if (!e.path.empty() && e.path.back() == '/') {
      // Old writers marked folders by a trailing slash alone.
      e.type = TarEntryType::Folder;
      e.size = 0;
      e.sparse = false;
    }
  }
  return true;
}

Result<TarData> TarReader::next_data() {
  TarData piece;
  if (data_left_ == 0) return piece;
  std::uint64_t limit = data_left_;
  if (entry_.sparse) {
    while (segment_ < entry_.segments.size() && segment_done_ == entry_.segments[segment_].length) {
      ++segment_;
      segment_done_ = 0;
    }
    if (segment_ == entry_.segments.size()) return fail(kSparseText);  // ruled out before
    const TarSegment& segment = entry_.segments[segment_];
    piece.offset = segment.offset + segment_done_;
    limit = std::min(limit, segment.length - segment_done_);
  } else {
    piece.offset = data_done_;
  }
  if (auto some = want_bytes(); !some) return some.failure();
  const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(limit, end_ - begin_));
  piece.bytes = std::string_view(buffer_.data() + begin_, step);
  begin_ += step;
  data_left_ -= step;
  data_done_ += step;
  if (entry_.sparse) segment_done_ += step;
  return piece;
}

}  // namespace vh::engine
