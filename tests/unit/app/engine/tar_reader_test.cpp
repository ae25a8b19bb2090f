/*
 * Tests TarReader, a pull reader over a TarSource. next() moves to the following entry and gives
 * true, gives false at the archive's end, or gives an error; entry() describes the current header;
 * read_data() hands out pieces of a file's data, each with its offset, until it returns an empty
 * piece. MemorySource feeds the reader bytes in chunks of a chosen size and can fail past a chosen
 * point. list() turns a whole archive into one text line per entry so that each case compares
 * lines and the final error. The cases read archives written by GNU tar, bsdtar and Python's
 * tarfile, GNU sparse files, and hand-made headers with damaged fields.
 */
#include "app/engine/tar_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../support/temp_env.hpp"

namespace vh::engine {
namespace {

using test::TempDir;

// Hands out `bytes` in pieces of at most `chunk`; fails when asked for more after `fail_after`
// bytes, so that a test sees whether the reader looked further than it should.
class MemorySource : public TarSource {
 public:
  // fail_after defaults to npos, which never stops the reads, so only the tests that pass it make
  // the source fail.
  MemorySource(std::string bytes, std::size_t chunk, std::size_t fail_after = std::string::npos)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_after_(fail_after) {}

  Result<std::size_t> read(void* buffer, std::size_t size) override {
    // Once the position reaches fail_after_, every call fails, even one that asks for no bytes.
    if (position_ >= fail_after_) return fail("read past the allowed end");
    const std::size_t limit = std::min(fail_after_, bytes_.size());
    // The count is bounded by the request, by the chunk and by what is left before the limit: with
    // 1000 bytes, a chunk of 7 and the position at 994, a request for 512 gets 6 bytes. At the end
    // of the bytes the count is 0.
    const std::size_t count = std::min({size, chunk_, limit - position_});
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t fail_after_;
  std::size_t position_ = 0;
};

// One line per entry: "path|kind|details", the file's content with its holes as zeros.
struct Listing {
  std::vector<std::string> lines;
  std::string error;  // empty: the archive ended cleanly
};

// Folders print their mode and links print their target; each of these returns early, so only
// files reach the longer line below.
std::string describe(const TarEntry& entry, const std::string& content) {
  switch (entry.type) {
    case TarEntryType::Folder:
      return entry.path + "|folder|" + std::to_string(entry.mode);
    case TarEntryType::Symlink:
      return entry.path + "|symlink|" + entry.link_target;
    case TarEntryType::HardLink:
      return entry.path + "|hardlink|" + entry.link_target;
    case TarEntryType::Special:
      return entry.path + "|special";
    case TarEntryType::File:
      break;
  }
  // The mode is printed in decimal, so 0644 reads as 420 and 0755 as 493. The nanoseconds are
  // added only when nonzero, and they are not zero-padded by to_string.
  return entry.path + "|file|" + std::to_string(entry.mode) + "|" + std::to_string(entry.mtime) +
         (entry.mtime_nsec != 0 ? "." + std::to_string(entry.mtime_nsec) : "") + "|" + content;
}

// The chunk defaults to 1 MiB, so most reads are limited only by the reader's own buffer.
Listing list(const std::string& bytes, std::size_t chunk = 1 << 20,
             std::size_t buffer_size = TarReader::kDefaultBufferSize,
             std::size_t fail_after = std::string::npos) {
  MemorySource source(bytes, chunk, fail_after);
  TarReader reader(source, buffer_size);
  Listing listing;
  for (;;) {
    auto next = reader.next();
    // A failed next() ends the listing with that error; the lines listed so far are kept.
    if (!next) {
      listing.error = next.error();
      return listing;
    }
    // A false value is the archive's clean end, so the error stays empty.
    if (!next.value()) return listing;
    const TarEntry& entry = reader.entry();
    std::string content;
    // Sizes no test writes are read through without keeping the data.
    const bool kept = entry.size <= (16u << 20);
    if (entry.type == TarEntryType::File) {
      // The content starts as entry.size zeros, and each piece is copied in at its offset, so the
      // holes of a sparse file, which no piece covers, read as zeros.
      if (kept) content.assign(entry.size, '\0');
      for (;;) {
        auto piece = reader.read_data();
        if (!piece) {
          listing.error = piece.error();
          return listing;
        }
        // An empty piece ends the entry's data.
        if (piece->bytes.empty()) break;
        // A piece that reaches past the entry's size is reported as the listing's error instead of
        // being copied.
        if (piece->offset + piece->bytes.size() > entry.size) {
          listing.error = "data beyond the file's size";
          return listing;
        }
        if (kept) content.replace(piece->offset, piece->bytes.size(), piece->bytes);
      }
    }
    // An entry is listed only after all its data has been read, so an entry whose data fails
    // appears in no line: the truncated-data cases expect no line for it.
    listing.lines.push_back(describe(entry, content));
  }
}

void run(const std::string& command) {
  // An ASSERT in a void helper returns only from the helper; the test that called it goes on
  // running.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// GNU tar, bsdtar and Python are Linux programs, which a Windows test under wine cannot start:
// the cases that compare with them are Linux tests.
#ifdef _WIN32
#define VH_LINUX_ARCHIVERS_ONLY() GTEST_SKIP() << "compares with GNU tar, bsdtar or Python"
#else
// Elsewhere the macro expands to nothing, so the comparisons with the archivers run.
#define VH_LINUX_ARCHIVERS_ONLY() static_cast<void>(0)
#endif

// A small tree every archiver packs: a file, a non-ASCII name, a path too long for the plain
// name field (but fitting ustar's prefix), a symbolic link and an empty folder.
const std::string kLongDir(90, 'd');
// Ninety characters, a slash and ninety more make 181 bytes. That is too long for the 100-byte
// name field, but it can be split with the folder in ustar's prefix.
const std::string kLongFile(90, 'f');

// Files get mode 644 and folders 755, and every entry, the link too through touch -h, gets mtime
// 1600000000, so the expected lines are fixed text whatever the local umask and clock.
void make_tree(const TempDir& dir) {
  const std::string t = (dir.path() / "t").string();
  run("mkdir -p '" + t + "/empty' '" + t + "/donn\xc3\xa9\x65s' '" + t + "/" + kLongDir +
      "' && printf 'hello' > '" + t + "/hello.txt' && printf '\xc3\xa9t\xc3\xa9' > '" + t +
      "/donn\xc3\xa9\x65s/\xc3\xa9t\xc3\xa9.txt' && printf 'long' > '" + t + "/" + kLongDir + "/" +
      kLongFile + "' && ln -s hello.txt '" + t + "/link' && chmod 644 $(find '" + t +
      "' -type f) && chmod 755 $(find '" + t + "' -type d) && find '" + t +
      "' -exec touch -h -d @1600000000 {} +");
}

struct ToolCase {
  const char* name;
  const char* command;  // run in the folder holding t/, writes out.tar
  // The v7 case names only the short entries, so its archive lacks the long folder and file.
  bool long_path;       // the archive holds the long path
};

// gtest prints this name instead of the struct's bytes when a case fails.
void PrintTo(const ToolCase& c, std::ostream* out) {
  *out << c.name;
}

class TarReaderTools : public testing::TestWithParam<ToolCase> {};

// Every format the common archivers write reads back to the same entries, whatever the pieces
// the source hands out and however small the reader's buffer.
TEST_P(TarReaderTools, ReadBackTheTree) {
  VH_LINUX_ARCHIVERS_ONLY();
  TempDir dir;
  make_tree(dir);
  run("cd '" + dir.path().string() + "' && " + GetParam().command);
  const std::string bytes = test::read_file(dir.path() / "out.tar");

  // 493 and 420 are the modes 0755 and 0644 in decimal, as describe() prints them.
  std::vector<std::string> expected = {
      "donn\xc3\xa9\x65s|folder|493",
      "donn\xc3\xa9\x65s/\xc3\xa9t\xc3\xa9.txt|file|420|1600000000|\xc3\xa9t\xc3\xa9",
      "empty|folder|493",
      "hello.txt|file|420|1600000000|hello",
      "link|symlink|hello.txt",
  };
  if (GetParam().long_path) {
    expected.push_back(kLongDir + "|folder|493");
    expected.push_back(kLongDir + "/" + kLongFile + "|file|420|1600000000|long");
  }
  // The archivers store entries in their own order, so both lists are sorted before they are
  // compared.
  std::sort(expected.begin(), expected.end());

  // A chunk of 7 splits every header across reads, 512 hands out exactly one block per read, and a
  // 1024-byte buffer makes the reader refill more often than its default.
  for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}, std::size_t{512}}) {
    for (const std::size_t buffer : {TarReader::kDefaultBufferSize, std::size_t{1024}}) {
      Listing listing = list(bytes, chunk, buffer);
      ASSERT_EQ(listing.error, "") << "chunk " << chunk << ", buffer " << buffer;
      // Folders are stored with or without a closing slash, names with or without "./".
      // The root folder itself is left out.
      for (std::string& line : listing.lines) {
        if (line.rfind("./", 0) == 0) line.erase(0, 2);
        const auto bar = line.find('|');
        // The slash removed is the one just before the first bar, so "empty/|folder|493" becomes
        // "empty|folder|493".
        if (bar > 0 && line[bar - 1] == '/') line.erase(bar - 1, 1);
      }
      // After "./" is stripped, the root entry "./" becomes "|folder|…"; an archiver that stores
      // it as "." leaves ".|folder|…". Both forms are dropped.
      std::erase_if(listing.lines, [](const std::string& line) {
        return line.rfind("|folder|", 0) == 0 || line.rfind(".|folder|", 0) == 0;
      });
      std::sort(listing.lines.begin(), listing.lines.end());
      EXPECT_EQ(listing.lines, expected) << "chunk " << chunk << ", buffer " << buffer;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archivers, TarReaderTools,
    testing::Values(
        ToolCase{"GnuTarGnu", "tar -C t --format=gnu -cf out.tar .", true},
        ToolCase{"GnuTarPosix", "tar -C t --format=posix -cf out.tar .", true},
        ToolCase{"GnuTarUstar", "tar -C t --format=ustar -cf out.tar .", true},
        ToolCase{"GnuTarV7",
                 "tar -C t --format=v7 -cf out.tar hello.txt link empty donn\xc3\xa9\x65s", false},
        ToolCase{"Bsdtar", "bsdtar -C t -cf out.tar .", true},
        ToolCase{"BsdtarUstar", "bsdtar -C t --format=ustar -cf out.tar .", true},
        ToolCase{"BsdtarPax", "bsdtar -C t --format=pax -cf out.tar .", true},
        ToolCase{"PythonGnu",
                 "python3 -c \"import tarfile; t = tarfile.open('out.tar', 'w', "
                 "format=tarfile.GNU_FORMAT); t.add('t', arcname='.'); t.close()\"",
                 true},
        ToolCase{"PythonPax",
                 "python3 -c \"import tarfile; t = tarfile.open('out.tar', 'w', "
                 "format=tarfile.PAX_FORMAT); t.add('t', arcname='.'); t.close()\"",
                 true},
        ToolCase{"PythonUstar",
                 "python3 -c \"import tarfile; t = tarfile.open('out.tar', 'w', "
                 "format=tarfile.USTAR_FORMAT); t.add('t', arcname='.'); t.close()\"",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

struct PythonCase {
  const char* name;
  const char* format;
  // The text of Python code that runs between opening and closing the archive.
  std::string body;  // uses tar, io, tarfile, add_file(name, data, **attrs), add(kind, name, ...)
  std::vector<std::string> lines;
  // An empty error means the archive must end cleanly.
  const char* error = "";
};

void PrintTo(const PythonCase& c, std::ostream* out) {
  *out << c.name;
}

// add_file defaults to mtime 1600000000 and mode 0o644, while add sets only mode 0o755, so entries
// made with add keep tarfile's default mtime of 0. Keyword attributes override these values
// through setattr.
std::string python_tar(const TempDir& dir, const std::string& format, const std::string& body) {
  const std::string script = (dir.path() / "make.py").string();
  const std::string out = (dir.path() / "out.tar").string();
  test::write_file(script,
                   "import io, sys, tarfile\n"
                   "tar = tarfile.open(sys.argv[1], 'w', format=tarfile." +
                       format +
                       ")\n"
                       "def add_file(name, data=b'', **attrs):\n"
                       "    info = tarfile.TarInfo(name); info.size = len(data)\n"
                       "    info.mtime = 1600000000; info.mode = 0o644\n"
                       "    for k, v in attrs.items(): setattr(info, k, v)\n"
                       "    tar.addfile(info, io.BytesIO(data))\n"
                       "def add(kind, name, **attrs):\n"
                       "    info = tarfile.TarInfo(name); info.type = kind; info.mode = 0o755\n"
                       "    for k, v in attrs.items(): setattr(info, k, v)\n"
                       "    tar.addfile(info)\n" +
                       body + "\ntar.close()\n");
  // The script gets the archive's path as its first argument, which it opens with sys.argv[1].
  run("python3 '" + script + "' '" + out + "'");
  return test::read_file(out);
}

class TarReaderPython : public testing::TestWithParam<PythonCase> {};

TEST_P(TarReaderPython, ReadsWhatTarfileWrote) {
  VH_LINUX_ARCHIVERS_ONLY();
  TempDir dir;
  const std::string bytes = python_tar(dir, GetParam().format, GetParam().body);
  // A chunk of 3 cuts headers, pax records and long names at awkward points.
  for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{3}}) {
    const Listing listing = list(bytes, chunk, 1024);
    EXPECT_EQ(listing.lines, GetParam().lines) << "chunk " << chunk;
    EXPECT_EQ(listing.error, GetParam().error) << "chunk " << chunk;
  }
}

// 150 + 1 + 149 = 300 bytes. The 149-byte last part is too long for the 100-byte name field even
// with the folder in the prefix, so GNU writes a long-name entry and pax writes a path record.
const std::string kName300 = std::string(150, 'a') + "/" + std::string(149, 'b');

// 2**40 = 1099511627776 needs more than the 11 octal digits of the mtime field. The pax mtime
// -1.25 reads back as seconds -2 and nanoseconds 750000000, which is why it prints as
// "-2.750000000". In EntryTypes, character, block and FIFO entries read as special, contiguous and
// the unknown type 'Z' read as files, an old regular entry whose name ends in a slash reads as a
// folder, and mode 0o700 prints as 448.
INSTANTIATE_TEST_SUITE_P(
    Entries, TarReaderPython,
    testing::Values(
        PythonCase{"GnuLongNameAndLink",
                   "GNU_FORMAT",
                   "add_file('" + kName300 + "', b'x')\nadd(tarfile.SYMTYPE, 's', linkname='" +
                       kName300 + "')\nadd(tarfile.LNKTYPE, 'h', linkname='" + kName300 + "')",
                   {kName300 + "|file|420|1600000000|x", "s|symlink|" + kName300,
                    "h|hardlink|" + kName300}},
        PythonCase{"PaxLongNameAndLink",
                   "PAX_FORMAT",
                   "add_file('" + kName300 + "', b'x')\nadd(tarfile.SYMTYPE, 's', linkname='" +
                       kName300 + "')",
                   {kName300 + "|file|420|1600000000|x", "s|symlink|" + kName300}},
        // Beyond what octal fields hold: GNU writes base-256, pax writes records.
        PythonCase{"GnuBase256Numbers",
                   "GNU_FORMAT",
                   "add_file('big', b'b', mtime=2**40, uid=2**40)\n"
                   "add_file('old', b'o', mtime=-1000)",
                   {"big|file|420|1099511627776|b", "old|file|420|-1000|o"}},
        PythonCase{"PaxNumbersAndFractions",
                   "PAX_FORMAT",
                   "add_file('big', b'b', mtime=2**40)\n"
                   "add_file('frac', b'f', mtime=1600000000.25)\n"
                   "add_file('neg', b'n', mtime=-1.25)",
                   {"big|file|420|1099511627776|b", "frac|file|420|1600000000.250000000|f",
                    "neg|file|420|-2.750000000|n"}},
        PythonCase{"NonAsciiNames",
                   "PAX_FORMAT",
                   "add_file('caf\\u00e9/\\u65e5\\u672c', b'u')",
                   {"caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac|file|420|1600000000|u"}},
        PythonCase{"RawBytesInAUstarName",
                   "USTAR_FORMAT",
                   "tar.encoding = 'latin-1'\nadd_file('\\u00e9t\\u00e9', b'r')",
                   {"\xe9t\xe9|file|420|1600000000|r"}},
        PythonCase{
            "EntryTypes",
            "GNU_FORMAT",
            "add(tarfile.CHRTYPE, 'c')\nadd(tarfile.BLKTYPE, 'b')\n"
            "add(tarfile.FIFOTYPE, 'p')\nadd(tarfile.CONTTYPE, 'contiguous', size=0)\n"
            "add(b'Z', 'unknown')\nadd(tarfile.DIRTYPE, 'd', mode=0o700)\n"
            "add(tarfile.AREGTYPE, 'oldfolder/')\nadd_file('after', b'a')",
            {"c|special", "b|special", "p|special", "contiguous|file|493|0|", "unknown|file|493|0|",
             "d/|folder|448", "oldfolder/|folder|493", "after|file|420|1600000000|a"}},
        // Only pax lets a hard link carry data; an older one's size is the target's.
        PythonCase{"HardLinkSizes",
                   "GNU_FORMAT",
                   "add_file('f', b'data')\n"
                   "add(tarfile.LNKTYPE, 'h', linkname='f', size=4)\n"
                   "add_file('after', b'a')",
                   {"f|file|420|1600000000|data", "h|hardlink|f", "after|file|420|1600000000|a"}},
        PythonCase{"PaxHardLinkData",
                   "PAX_FORMAT",
                   "info = tarfile.TarInfo('h'); info.type = tarfile.LNKTYPE; "
                   "info.linkname = 'f'; info.size = 600; info.pax_headers = {'comment': 'c'}\n"
                   "tar.addfile(info, io.BytesIO(b'z' * 600))\n"
                   "add_file('after', b'a')",
                   {"h|hardlink|f", "after|file|420|1600000000|a"}},
        // Writers put the target's size in a link's header, in the size field or a pax record,
        // and store no data: the next header follows at once.
        PythonCase{"PaxHardLinkSizeWithoutData",
                   "PAX_FORMAT",
                   "add_file('f', b'data')\n"
                   "info = tarfile.TarInfo('h'); info.type = tarfile.LNKTYPE; "
                   "info.linkname = 'f'; info.size = 600; info.pax_headers = {'comment': 'c'}\n"
                   "buf = info.tobuf(tar.format, tar.encoding, tar.errors)\n"
                   "tar.fileobj.write(buf); tar.offset += len(buf)\n"
                   "add_file('after', b'a')",
                   {"f|file|420|1600000000|data", "h|hardlink|f", "after|file|420|1600000000|a"}},
        PythonCase{"PaxHardLinkSizeRecordWithoutData",
                   "PAX_FORMAT",
                   "info = tarfile.TarInfo('h'); info.type = tarfile.LNKTYPE; "
                   "info.linkname = 'f'; info.size = 600; info.pax_headers = {'size': '600'}\n"
                   "buf = info.tobuf(tar.format, tar.encoding, tar.errors)\n"
                   "tar.fileobj.write(buf); tar.offset += len(buf)\n"
                   "add(tarfile.DIRTYPE, 'd', mode=0o700)",
                   {"h|hardlink|f", "d/|folder|448"}},
        PythonCase{"PaxHardLinkSizeLast",
                   "PAX_FORMAT",
                   "info = tarfile.TarInfo('h'); info.type = tarfile.LNKTYPE; "
                   "info.linkname = 'f'; info.size = 600; info.pax_headers = {'comment': 'c'}\n"
                   "buf = info.tobuf(tar.format, tar.encoding, tar.errors)\n"
                   "tar.fileobj.write(buf); tar.offset += len(buf)",
                   {"h|hardlink|f"}},
        // Global settings are not applied; the headers themselves are no entries.
        PythonCase{"PaxGlobalHeaderIgnored",
                   "PAX_FORMAT",
                   "tar.close()\n"
                   "tar = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT, "
                   "pax_headers={'path': 'global', 'mtime': '5'})\n"
                   "add_file('a', b'a')",
                   {"a|file|420|1600000000|a"}},
        PythonCase{"PaxPathWinsOverTheName",
                   "PAX_FORMAT",
                   "info = tarfile.TarInfo('plain'); info.size = 1\n"
                   "info.pax_headers = {'path': 'from/pax', 'comment': 'ignored'}\n"
                   "tar.addfile(info, io.BytesIO(b'p'))",
                   {"from/pax|file|420|0|p"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sparse files as GNU tar writes them, in each of its map formats: holes come back as zeros and
// the size is the file's own.
TEST(TarReaderSparse, EveryGnuMapFormatReadsBackTheFile) {
  // s.bin is 2 MiB with "hello" at 300000 and "end" at 700000 and holes elsewhere. t.bin follows
  // it to check that the reader finds the next header after sparse data. A chunk of 1000 is not a
  // multiple of 512.
  VH_LINUX_ARCHIVERS_ONLY();
  TempDir dir;
  const std::string d = dir.path().string();
  run("cd '" + d +
      "' && truncate -s 1M s.bin && printf hello | dd of=s.bin bs=1 seek=300000 conv=notrunc "
      "status=none && printf end | dd of=s.bin bs=1 seek=700000 conv=notrunc status=none && "
      "truncate -s 2M s.bin && printf tail > t.bin && "
      "tar --sparse --format=gnu -cf gnu.tar s.bin t.bin && "
      "tar --sparse --format=posix --sparse-version=0.0 -cf p00.tar s.bin t.bin && "
      "tar --sparse --format=posix --sparse-version=0.1 -cf p01.tar s.bin t.bin && "
      "tar --sparse --format=posix --sparse-version=1.0 -cf p10.tar s.bin t.bin");
  const std::string file = test::read_file(dir.path() / "s.bin");
  for (const char* name : {"gnu.tar", "p00.tar", "p01.tar", "p10.tar"}) {
    const Listing listing = list(test::read_file(dir.path() / name), 1000, 1024);
    ASSERT_EQ(listing.error, "") << name;
    ASSERT_EQ(listing.lines.size(), 2u) << name;
    const std::string prefix = "s.bin|file|";
    ASSERT_EQ(listing.lines[0].rfind(prefix, 0), 0u) << name;
    const std::string& line = listing.lines[0];
    // The contents hold no bar, so the last bar is the one in front of the content, and its length
    // must equal the real file's size.
    EXPECT_EQ(line.size() - line.rfind('|') - 1, file.size()) << name;
    EXPECT_TRUE(line.compare(line.rfind('|') + 1, std::string::npos, file) == 0) << name;
    EXPECT_EQ(listing.lines[1].rfind("t.bin|file|", 0), 0u) << name;
    EXPECT_EQ(listing.lines[1].substr(listing.lines[1].rfind('|') + 1), "tail") << name;
  }
}

// Hand-made headers: a plain ustar header with a correct checksum, changed by each case.
class Header {
 public:
  // The name is cut at 100 bytes. Mode 0644, the size and mtime 1600000000 are written in octal,
  // the type goes at 156, and "ustar" with a NUL and version "00" goes at 257.
  Header(const std::string& name, char type, std::uint64_t size) {
    std::memcpy(block_.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    octal(100, 8, 0644);
    octal(124, 12, size);
    octal(136, 12, 1600000000);
    block_[156] = type;
    std::memcpy(block_.data() + 257,
                "ustar\0"
                "00",
                8);
  }
  Header& octal(std::size_t at, std::size_t width, std::uint64_t value) {
    // snprintf writes width-1 zero-padded digits and then a NUL: with width 12 a size of 500
    // becomes "00000000764" and a NUL.
    std::snprintf(block_.data() + at, width, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
    return *this;
  }
  Header& bytes(std::size_t at, const std::string& text) {
    std::memcpy(block_.data() + at, text.data(), text.size());
    return *this;
  }
  // The block with its checksum: the sum of its bytes taken unsigned (or signed).
  std::string done(bool signed_sum = false) {
    // The checksum field counts as eight spaces while the sum is taken.
    std::memset(block_.data() + 148, ' ', 8);
    long sum = 0;
    for (const char c : block_) {
      sum += signed_sum ? static_cast<long>(static_cast<signed char>(c))
                        : static_cast<long>(static_cast<unsigned char>(c));
    }
    // Six octal digits and a NUL fill bytes 148 to 154, and byte 155 keeps its space from the
    // memset.
    std::snprintf(block_.data() + 148, 8, "%06lo", static_cast<unsigned long>(sum) & 0777777);
    return std::string(block_.data(), block_.size());
  }

 private:
  std::array<char, 512> block_{};
};

std::string data(const std::string& bytes) {
  // Pads to a whole number of 512-byte blocks: "A" becomes 1 byte and 511 NULs, and an empty
  // string stays empty.
  return bytes + std::string((512 - bytes.size() % 512) % 512, '\0');
}

// One pax record with its length in front.
std::string record(const std::string& key_value) {
  // The length counts its own digits, the space, the text and the newline. For "path=b/c.d" (10
  // bytes), 13 is tried first: 2 + 10 + 2 = 14 does not match, so 14 is the length and the record
  // is "14 path=b/c.d\n".
  std::size_t length = key_value.size() + 3;
  while (std::to_string(length).size() + key_value.size() + 2 != length) ++length;
  return std::to_string(length) + " " + key_value + "\n";
}

std::string pax(const std::string& records) {
  // A pax 'x' header whose size is the records' byte count, followed by the records padded to a
  // block.
  return Header("PaxHeader", 'x', records.size()).done() + data(records);
}

// Two zero blocks, the archive's end marker.
const std::string kEnd(1024, '\0');

struct HostileCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  const char* error;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

class TarReaderHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(TarReaderHostile, AnswersAClearErrorAndNeverReadsOutOfBounds) {
  // A chunk of 5 splits headers, records and data in many places.
  for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{5}}) {
    const Listing listing = list(GetParam().bytes, chunk, 1024);
    EXPECT_EQ(listing.lines, GetParam().lines) << "chunk " << chunk;
    EXPECT_EQ(listing.error, GetParam().error) << "chunk " << chunk;
  }
}

std::string with_byte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

// `text` filling a field of `width` bytes, NULs after it.
std::string field(std::string text, std::size_t width) {
  text.resize(width, '\0');
  return text;
}

// A 0x80 lead with 0xFF after it gives a positive number longer than 64 bits, and a 0xFF lead
// gives a negative one; the reader refuses both for a size.
std::string base256(std::size_t width, unsigned char first, unsigned char rest) {
  return std::string(1, static_cast<char>(first)) + std::string(width - 1, static_cast<char>(rest));
}

// The header of an old GNU sparse file "s" storing one byte; each case gives its map.
Header gnu_sparse() {
  // Type 'S' with the old GNU magic "ustar", two spaces and a NUL. The cases write the first map
  // entry's offset at 386 and its length at 398, and the file's real size at 483.
  Header header("s", 'S', 1);
  header.bytes(257, std::string("ustar  \0", 8));
  return header;
}

// The file "a" holding one byte; it follows most damaged headers to show whether reading went on
// past them.
const std::string kFileA = Header("a", '0', 1).done() + data("A");
const char* const kLineA = "a|file|420|1600000000|A";

// An empty input is an error, but a single zero block, or input ending right after an entry's
// data, ends cleanly. When a size is refused as too large, no data follows it at all, so the
// refusal comes from the claimed size alone. A pax size record overrides the header's size, so
// 9999 turns into a truncation. NUL padding after the records is allowed, mtime 12.5 prints with
// nanoseconds 500000000, and a path ends at its NUL. The sparse 1.0 map, kept at the start of the
// data, is refused when its count is too large or when its numbers run out.
INSTANTIATE_TEST_SUITE_P(
    Headers, TarReaderHostile,
    testing::Values(
        // Not even an end block: nothing says it is an archive.
        HostileCase{"EmptyInput", "", {}, "empty tar archive"},
        HostileCase{"OnlyAnEndBlock", std::string(512, '\0'), {}, ""},
        HostileCase{"EndsOnABlockBoundaryWithoutEndBlocks", kFileA, {kLineA}, ""},
        HostileCase{"SignedChecksum",
                    Header("\xe9t\xe9", '0', 0).done(true) + kEnd,
                    {"\xe9t\xe9|file|420|1600000000|"},
                    ""},
        HostileCase{"ChecksumMismatch",
                    with_byte(kFileA, 0, 'b') + kEnd,
                    {},
                    "archive header checksum mismatch"},
        HostileCase{"ChecksumNotANumber",
                    with_byte(with_byte(kFileA, 148, 'x'), 149, 'x') + kEnd,
                    {},
                    "archive header checksum mismatch"},
        HostileCase{"ChecksumWithJunkAfterItsDigits",
                    with_byte(kFileA, 154, 'x') + kEnd,
                    {},
                    "archive header checksum mismatch"},
        HostileCase{
            "HeaderCutShort", kFileA + kFileA.substr(0, 300), {kLineA}, "truncated tar archive"},
        HostileCase{"DataCutShort",
                    Header("b", '0', 5000).done() + data("only this"),
                    {},
                    "truncated tar archive"},
        HostileCase{"SizeBase256Overflow",
                    Header("a", '0', 0).bytes(124, base256(12, 0x80, 0xFF)).done() + kEnd,
                    {},
                    "invalid number in archive header"},
        HostileCase{"SizeNegative",
                    Header("a", '0', 0).bytes(124, base256(12, 0xFF, 0xFF)).done() + kEnd,
                    {},
                    "invalid number in archive header"},
        HostileCase{
            "SizeAtTheLargestLeavesTheDataMissing",
            Header("a", '0', 0)
                    .bytes(124, std::string("\x80\0\0\0\x7f\xff\xff\xff\xff\xff\xff\xff", 12))
                    .done() +
                kEnd,
            {},
            "truncated tar archive"},
        // A claimed size is refused before anything that large is read or kept.
        HostileCase{"LongNameTooLarge",
                    Header("././@LongLink", 'L', 2u << 20).done(),
                    {},
                    "archive header too large"},
        HostileCase{"PaxHeaderTooLarge",
                    Header("PaxHeader", 'x', 2u << 20).done(),
                    {},
                    "archive header too large"},
        HostileCase{"LongNameCutShort",
                    Header("././@LongLink", 'L', 4000).done() + data("x"),
                    {},
                    "truncated tar archive"},
        HostileCase{"PaxRecordLengthZero",
                    pax("0 path=x\n") + kFileA + kEnd,
                    {},
                    "invalid pax extended header"},
        HostileCase{"PaxRecordLengthNotDigits",
                    pax("1x path=x\n") + kFileA + kEnd,
                    {},
                    "invalid pax extended header"},
        HostileCase{"PaxRecordLengthPastTheHeader",
                    pax("90 path=x\n") + kFileA + kEnd,
                    {},
                    "invalid pax extended header"},
        HostileCase{"PaxRecordLengthHuge",
                    pax("99999999999999999999999999 path=x\n") + kFileA + kEnd,
                    {},
                    "invalid pax extended header"},
        HostileCase{"PaxRecordShorterThanItsLength",
                    pax("3 path=x\n") + kFileA + kEnd,
                    {},
                    "invalid pax extended header"},
        HostileCase{"PaxRecordWithoutNewline",
                    pax("10 path=xyz") + kFileA + kEnd,
                    {},
                    "invalid pax extended header"},
        HostileCase{"PaxRecordWithoutEquals",
                    pax("9 pathxy\n") + kFileA + kEnd,
                    {},
                    "invalid pax extended header"},
        HostileCase{"PaxSizeNotANumber",
                    pax("11 size=1x\n") + kFileA + kEnd,
                    {},
                    "invalid pax extended header"},
        HostileCase{"PaxSizeTooLarge",
                    pax(record("size=99999999999999999999")) + kFileA + kEnd,
                    {},
                    "invalid pax extended header"},
        HostileCase{"PaxSizeBeyondTheData",
                    pax("13 size=9999\n") + kFileA + kEnd,
                    {},
                    "truncated tar archive"},
        HostileCase{"PaxTimeNotANumber",
                    pax(record("mtime=12.5e-3")) + kFileA + kEnd,
                    {},
                    "invalid pax extended header"},
        HostileCase{
            "PaxRecordsThenPadding",
            pax(record("path=b/c.d") + record("mtime=12.5") + std::string(7, '\0')) + kFileA + kEnd,
            {"b/c.d|file|420|12.500000000|A"},
            ""},
        HostileCase{"PaxPathWithNul",
                    pax(record(std::string("path=b\0hidden", 13))) + kFileA + kEnd,
                    {"b|file|420|1600000000|A"},
                    ""},
        HostileCase{
            "SparseMapOddCount",
            pax(record("GNU.sparse.map=0,1,5") + record("GNU.sparse.size=100000")) + kFileA + kEnd,
            {},
            "invalid sparse file map in archive"},
        HostileCase{
            "SparseMapBeyondTheFile",
            pax(record("GNU.sparse.map=50,1") + record("GNU.sparse.size=10")) + kFileA + kEnd,
            {},
            "invalid sparse file map in archive"},
        HostileCase{
            "SparseMapNotTheDataStored",
            pax(record("GNU.sparse.map=0,100") + record("GNU.sparse.size=100")) + kFileA + kEnd,
            {},
            "invalid sparse file map in archive"},
        HostileCase{"SparseMapInDataTooLong",
                    pax(record("GNU.sparse.major=1") + record("GNU.sparse.minor=0") +
                        record("GNU.sparse.realsize=9")) +
                        Header("s", '0', 512).done() + data("99999999\n"),
                    {},
                    "archive header too large"},
        HostileCase{"SparseMapInDataCutShort",
                    pax(record("GNU.sparse.major=1") + record("GNU.sparse.minor=0") +
                        record("GNU.sparse.realsize=9")) +
                        Header("s", '0', 512).done() + data("3\n1\n"),
                    {},
                    "invalid sparse file map in archive"},
        HostileCase{"GnuSparseMapBeyondTheFile",
                    gnu_sparse().octal(386, 12, 100).octal(398, 12, 1).octal(483, 12, 10).done() +
                        data("s") + kEnd,
                    {},
                    "invalid sparse file map in archive"},
        HostileCase{"GnuSparseOffsetDamaged",
                    gnu_sparse()
                            .bytes(386, field("0000000000x", 12))
                            .octal(398, 12, 1)
                            .octal(483, 12, 10)
                            .done() +
                        data("s") + kEnd,
                    {},
                    "invalid sparse file map in archive"},
        HostileCase{"GnuSparseRealSizeDamaged",
                    gnu_sparse()
                            .octal(386, 12, 0)
                            .octal(398, 12, 1)
                            .bytes(483, field("0000000001x", 12))
                            .done() +
                        data("s") + kEnd,
                    {},
                    "invalid sparse file map in archive"},
        // A pax link whose header claims data, with none stored before the input ends.
        HostileCase{"PaxHardLinkSizeThenTheEnd",
                    pax(record("comment=c")) + Header("h", '1', 600).done(),
                    {"h|hardlink|"},
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The file "f" of 500 bytes, its header field at `at` replaced by `bytes`, then the file "a".
struct NumberCase {
  const char* name;
  std::size_t at;
  std::string bytes;
  // The expected line for f, 500 'x' bytes after the field values.
  std::string line;  // how "f" reads; empty: its header is damaged
};

void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << c.name;
}

class TarReaderNumbers : public testing::TestWithParam<NumberCase> {};

// A numeric field is octal digits, led by blanks and ended by a NUL or a blank, or base-256: a
// field that says anything else is a damaged header and ends the reading before its entry,
// however many digits it starts with. GNU tar accepts and refuses the same archives.
TEST_P(TarReaderNumbers, ReadAsGnuTarReadsThem) {
  // 764 in octal is 500, the file's size, so every accepted form of the size field must read as
  // 764 octal.
  const NumberCase& c = GetParam();
  const std::string bytes = Header("f", '0', 500).bytes(c.at, c.bytes).done() +
                            data(std::string(500, 'x')) + kFileA + kEnd;
  for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{5}}) {
    const Listing listing = list(bytes, chunk, 1024);
    if (c.line.empty()) {
      // A damaged header ends the reading before its own entry, so not even the file "a" after it
      // is listed.
      EXPECT_EQ(listing.lines, std::vector<std::string>()) << "chunk " << chunk;
      EXPECT_EQ(listing.error, "invalid number in archive header") << "chunk " << chunk;
    } else {
      EXPECT_EQ(listing.lines, (std::vector<std::string>{c.line, kLineA})) << "chunk " << chunk;
      EXPECT_EQ(listing.error, "") << "chunk " << chunk;
    }
  }
  // The skip sits after the reader's checks, so under Windows those checks still run and only the
  // GNU tar comparison is skipped.
  VH_LINUX_ARCHIVERS_ONLY();
  TempDir dir;
  const std::string d = dir.path().string();
  test::write_file(dir.path() / "f.tar", bytes);
  const int status = std::system(
      ("mkdir '" + d + "/out' && tar -xf '" + d + "/f.tar' -C '" + d + "/out' 2>/dev/null")
          .c_str());
  // GNU tar must succeed exactly for the cases that the reader accepts.
  EXPECT_EQ(status == 0, !c.line.empty()) << "GNU tar disagrees";
}

// How f reads when its header is accepted: mode 0644 prints as 420.
const std::string kFileF = "f|file|420|1600000000|" + std::string(500, 'x');

// A blank or NUL ends the digits and whatever follows in the field is ignored, while a base-256
// field must lead with exactly 0x80. A mode made only of NULs reads as 0, but blanks alone or a
// sign are damage.
INSTANTIATE_TEST_SUITE_P(
    Fields, TarReaderNumbers,
    testing::Values(
        NumberCase{"SizeWithANonOctalDigit", 124, field("00000000768", 12), ""},
        NumberCase{"SizeWithALetterAfterItsDigits", 124, "00000000764x", ""},
        NumberCase{"SizeOfBlanks", 124, std::string(12, ' '), ""},
        NumberCase{"SizeWithASign", 124, field("+0000000764", 12), ""},
        NumberCase{"SizeInBase256WithAnotherLead", 124,
                   std::string("\x81\0\0\0\0\0\0\0\0\0\x01\xf4", 12), ""},
        NumberCase{"SizeLedBySpaces", 124, field("     764", 12), kFileF},
        NumberCase{"SizeEndedBySpaces", 124, "764         ", kFileF},
        NumberCase{"SizeLedByANulAndATab", 124, std::string("\0\t000000764\0", 12), kFileF},
        NumberCase{"SizeFillingItsField", 124, "000000000764", kFileF},
        NumberCase{"SizeWithBytesAfterItsEnd", 124, std::string("764 xyz\0abc\0", 12), kFileF},
        NumberCase{"SizeInBase256", 124, std::string("\x80\0\0\0\0\0\0\0\0\0\x01\xf4", 12), kFileF},
        NumberCase{"ModeWithANonOctalDigit", 100, field("0000648", 8), ""},
        NumberCase{"ModeOfBlanks", 100, std::string(8, ' '), ""},
        NumberCase{"ModeOldStyle", 100, field("   644 ", 8), kFileF},
        NumberCase{"ModeOfNuls", 100, std::string(8, '\0'),
                   "f|file|0|1600000000|" + std::string(500, 'x')},
        NumberCase{"MtimeWithALetter", 136, field("1234567890x", 12), ""},
        NumberCase{"MtimeOfBlanks", 136, std::string(12, ' '), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TarReader, NothingAfterTheEndBlockIsAskedFor) {
  // The source fails if asked for anything past the first end block.
  const std::string bytes = kFileA + std::string(512, '\0') + "junk that is never looked at";
  // kFileA is 1024 bytes, so the limit of 1536 ends right after the first zero block: reading must
  // stop there without looking for a second one.
  const Listing listing = list(bytes, 512, 1024, kFileA.size() + 512);
  EXPECT_EQ(listing.lines, std::vector<std::string>{kLineA});
  EXPECT_EQ(listing.error, "");
}

TEST(TarReader, TheSourcesFailurePassesThroughAndStays) {
  const std::string bytes = kFileA + Header("big", '0', 4000).done() + std::string(4000, 'x');
  // The limit of 2024 leaves 488 of the 4000 data bytes readable after big's header, so read_data
  // fails partway through that data.
  MemorySource source(bytes, 700, kFileA.size() + 1000);
  TarReader reader(source, 1024);
  ASSERT_TRUE(reader.next().value());
  ASSERT_TRUE(reader.next().value());
  Result<TarData> piece = reader.read_data();
  while (piece && !piece->bytes.empty()) piece = reader.read_data();
  ASSERT_FALSE(piece.ok());
  EXPECT_EQ(piece.error(), "read past the allowed end");
  ASSERT_TRUE(reader.failure().has_value());
  // After the failure, next() gives back the same error instead of reading on.
  auto next = reader.next();
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error(), "read past the allowed end");
}

TEST(TarReader, SkipsTheDataOfEntriesNotRead) {
  // The 3000 data bytes, padded to 3072, come in chunks of 100; next() must skip past them without
  // read_data being called.
  const std::string bytes =
      Header("skipped", '0', 3000).done() + data(std::string(3000, 's')) + kFileA + kEnd;
  MemorySource source(bytes, 100);
  TarReader reader(source, 1024);
  ASSERT_TRUE(reader.next().value());
  EXPECT_EQ(reader.entry().path, "skipped");
  ASSERT_TRUE(reader.next().value());
  EXPECT_EQ(reader.entry().path, "a");
  EXPECT_FALSE(reader.next().value());
}

}  // namespace
}  // namespace vh::engine
