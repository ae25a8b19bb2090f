/*
 * Drives engine::extract_file over zstd-compressed tar archives, taken from the shared legacy
 * fixtures, made by tar, bsdtar and zstd through the shell, or written by python_tar. Each case
 * checks the answer text, the unpacked tree, the archive deleted after success and kept after
 * failure, the ExtractProgress events, and a registry without entry or flag for "game-1"
 * afterwards. Cancels are raised from inside the progress callback, or from the test thread while
 * an entry half-written from a named pipe fed by PipeWriter waits for more bytes. The last suites
 * poison the registry lock, make the archive undeletable, and hold an extraction in its callback
 * while a download runs.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <sstream>
#include <stdexcept>

#include "app/engine/download.hpp"
#include "app/engine/registry.hpp"
#include "app/engine/zstd_stream.hpp"
#include "extract_support.hpp"

namespace vh::test {
namespace {

// The answer of every successful extraction; unlike the download's, it names no path.
constexpr char kSuccess[] = "Extraction terminée avec succès";

// The tree every legacy fixture unpacks to. blob.bin must hold 200000 bytes where byte i is (i * 7
// + 3) % 251, so byte 1 is 10. empty must come out as a folder, and readme.txt must keep the mtime
// stored in the archive.
void expect_legacy_tree(const std::string& dest) {
  std::string blob(200000, '\0');
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 7 + 3) % 251);
  EXPECT_EQ(read_file(dest + "/game/data/blob.bin"), blob);
  EXPECT_EQ(read_file(dest + "/game/readme.txt"), "legacy frame test\n");
  struct stat info {};
  ASSERT_EQ(::stat((dest + "/game/empty").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  ASSERT_EQ(::stat((dest + "/game/readme.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1577836800);
}

class LegacyFrames : public testing::TestWithParam<const char*> {};

TEST_P(LegacyFrames, UnpackEveryEntryAndDeleteTheArchive) {
  TempDir dir;
  AppState state;
  const std::string archive = dir / "game.tar.zst";
  shell("cp '" + shared_fixture(GetParam()) + "' '" + archive + "'");
  const std::string dest = dir / "out/Game_Name";

  auto result = extract(state, archive, dest);

  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  EXPECT_EQ(result.answer.value(), kSuccess);
  expect_legacy_tree(dest);
  EXPECT_FALSE(exists_no_follow(archive));
  // One event per tar entry, folders included; the first is for the folder game/ itself, with its
  // trailing slash.
  ASSERT_EQ(result.events.size(), 5u);
  EXPECT_EQ(result.events.front().current_file, "game/");
  for (const auto& event : result.events) {
    EXPECT_EQ(event.id, "game-1");
    EXPECT_EQ(event.percentage, 100.0f);  // the whole archive fits in the first read
  }
  // Both flag and entry are cleared at the end of a run that began without an entry.
  EXPECT_EQ(flag_of(state, "game-1"), nullptr);
  EXPECT_FALSE(entry_of(state, "game-1").has_value());
}

INSTANTIATE_TEST_SUITE_P(Zstd, LegacyFrames,
                         testing::Values("legacy-v04.tar.zst", "legacy-v05.tar.zst",
                                         "legacy-v06.tar.zst", "legacy-v07.tar.zst",
                                         "legacy-multi.tar.zst"),
                         [](const auto& info) {
                           // The case name is the file name without its seven-character "legacy-"
                           // prefix, cut at the first dot: legacy-v04.tar.zst gives v04 and
                           // legacy-multi.tar.zst gives multi.
                           std::string name = info.param;
                           return name.substr(7, name.find('.') - 7);
                         });

// A tree with what real game folders hold: nested folders, an executable, a long name, a
// symbolic and a hard link, a file larger than the input buffer.
void make_tree(const std::string& root) {
  // big.pak is random, so it barely compresses and spans many input buffers. touch gives it a
  // fixed mtime that is checked after unpacking. The launcher link is relative, so it stays valid
  // inside the unpacked tree.
  shell("mkdir -p '" + root + "/game/bin' '" + root + "/game/data/deep/er' && cd '" + root +
        "/game' && printf 'run' > bin/start.sh && chmod 755 bin/start.sh && "
        "head -c 3000000 /dev/urandom > data/big.pak && printf 'x' > "
        "data/deep/er/a_file_name_that_is_long_enough_to_need_an_extended_header_in_any_tar_"
        "format_0123456789_abcdefghij.txt && ln -s ../bin/start.sh data/launcher && "
        "ln bin/start.sh bin/start-copy.sh && touch -d '2021-02-03 04:05:06 UTC' data/big.pak");
}

struct Maker {
  const char* name;
  const char* command;  // {src} and {out} replaced
};

void PrintTo(const Maker& c, std::ostream* out) {
  *out << c.name;
}

class Archivers : public testing::TestWithParam<Maker> {};

TEST_P(Archivers, ArchivesOfTheRealToolsUnpackToTheSameTree) {
  TempDir dir;
  AppState state;
  make_tree(dir / "src");
  // Each maker's {src} and {out} are filled in with this case's folders before the shell runs it.
  shell(fill_in(GetParam().command, {{"{src}", dir / "src"}, {"{out}", dir / "game.tar.zst"}}));
  const std::string dest = dir / "dest";
  auto result = extract(state, dir / "game.tar.zst", dest);
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  // diff with --no-dereference compares data/launcher as a link, so it must come out as a symbolic
  // link with the same target.
  shell("diff -r --no-dereference '" + (dir / "src/game") + "' '" + dest + "/game'");
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat((dest + "/game/bin/start.sh").c_str(), &a), 0);
  ASSERT_EQ(::stat((dest + "/game/bin/start-copy.sh").c_str(), &b), 0);
  // The same inode shows that the hard link was recreated as a link, not written as a second copy.
  EXPECT_EQ(a.st_ino, b.st_ino);
  // The executable's permission bits come through.
  EXPECT_EQ(a.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((dest + "/game/data/big.pak").c_str(), &a), 0);
  // The mtime touch gave big.pak in make_tree must survive.
  EXPECT_EQ(a.st_mtime, 1612325106);
  // The percentage grows with the compressed bytes read.
  EXPECT_LT(result.events.front().percentage, 100.0f);
}

// The same tree written four ways. GnuTar and Bsdtar compress through zstd themselves, while
// PaxFormat and MultiFrame pipe or split a plain tar stream into zstd.
INSTANTIATE_TEST_SUITE_P(
    Tools, Archivers,
    testing::Values(Maker{"GnuTar", "tar -C '{src}' -I zstd -cf '{out}' game"},
                    Maker{"Bsdtar", "bsdtar -C '{src}' --zstd -cf '{out}' game"},
                    Maker{"PaxFormat",
                          "tar -C '{src}' --format=pax -cf - game | zstd -q -o '{out}'"},
                    // Two frames, cut in the middle of the tar stream.
                    Maker{"MultiFrame",
                          "tar -C '{src}' -cf '{out}.tar' game && "
                          "head -c 1000000 '{out}.tar' | zstd -q -c > '{out}' && "
                          "tail -c +1000001 '{out}.tar' | zstd -q -c >> '{out}'"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Broken {
  const char* name;
  const char* make;    // shell text writing {out}
  const char* answer;  // empty: any text
};

void PrintTo(const Broken& c, std::ostream* out) {
  *out << c.name;
}

class BrokenArchives : public testing::TestWithParam<Broken> {};

TEST_P(BrokenArchives, AnswerTheReadersTextAndKeepTheArchive) {
  TempDir dir;
  AppState state;
  const std::string archive = dir / "game.tar.zst";
  // Runs inside dir, so the shell's scratch files f and t.tar are made there.
  shell("cd '" + dir.path().string() + "' && " + fill_in(GetParam().make, {{"{out}", archive}}));
  const std::string dest = dir / "dest";
  auto result = extract(state, archive, dest);
  ASSERT_FALSE(result.answer.ok());
  if (*GetParam().answer != '\0') {
    EXPECT_EQ(result.answer.error(), GetParam().answer);
  } else {
    EXPECT_FALSE(result.answer.error().empty());
  }
  // The archive is kept, and the destination folder exists even for an empty archive, so it is
  // created before anything is read.
  EXPECT_TRUE(exists_no_follow(archive));
  EXPECT_TRUE(exists_no_follow(dest));
  EXPECT_EQ(flag_of(state, "game-1"), nullptr);
  EXPECT_FALSE(entry_of(state, "game-1").has_value());
}

// Truncated is cut inside the compressed data and so fails in zstd. CorruptHeader overwrites the
// ustar checksum field at offset 148 and accepts any text. HeaderNameDamaged changes the name's
// first byte, so the stored checksum no longer matches.
INSTANTIATE_TEST_SUITE_P(
    Damage, BrokenArchives,
    testing::Values(
        Broken{"Empty", ": > '{out}'", "incomplete frame"},
        // A whole frame holding no tar stream at all, not even an end block.
        Broken{"EmptyTarStream", ": | zstd -q -c > '{out}'", "empty tar archive"},
        Broken{"Truncated",
               "head -c 2000000 /dev/urandom > f && tar -cf t.tar f && zstd -q -c t.tar | "
               "head -c 1000000 > '{out}'",
               "incomplete frame"},
        Broken{"NotZstd", "printf 'this is not zstd data at all' > '{out}'",
               "Unknown frame descriptor"},
        Broken{"WindowTooLarge",
               // Read from a pipe, the frame keeps its 2^28-byte window.
               "head -c 10000 /dev/zero | zstd -q --long=28 -c > '{out}'",
               "Frame requires too much memory for decoding"},
        Broken{"CorruptHeader",
               "printf 'hello' > f && tar -cf t.tar f && printf 'XXXX' | dd of=t.tar bs=1 seek=148 "
               "conv=notrunc status=none && zstd -q -c t.tar > '{out}'",
               ""},
        Broken{"HeaderNameDamaged",
               "printf 'hello' > f && tar -cf t.tar f && printf 'g' | dd of=t.tar bs=1 seek=0 "
               "conv=notrunc status=none && zstd -q -c t.tar > '{out}'",
               "archive header checksum mismatch"},
        // Complete zstd frames around a tar stream cut inside an entry's data.
        Broken{"TarCutInsideAFile",
               "head -c 5000 /dev/urandom > f && tar -cf t.tar f && head -c 3000 t.tar | "
               "zstd -q -c > '{out}'",
               "truncated tar archive"},
        Broken{"TarCutInsideAHeader",
               "printf 'x' > f && tar -cf t.tar f && head -c 1200 t.tar | zstd -q -c > '{out}'",
               "truncated tar archive"},
        Broken{"PaxHeaderTooLarge",
               "python3 -c \"import tarfile, io; t = tarfile.open('t.tar', 'w', "
               "format=tarfile.PAX_FORMAT); i = tarfile.TarInfo('f'); "
               "i.pax_headers = {'comment': 'c' * 2000000}; t.addfile(i); t.close()\" && "
               "zstd -q -c t.tar > '{out}'",
               "archive header too large"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Trailing {
  const char* name;
  const char* make;  // shell text writing {out} from the folder {src} (a large tree) or {small}
  const char* tree;  // the folder unpacked: "src" or "small"
};

void PrintTo(const Trailing& c, std::ostream* out) {
  *out << c.name;
}

class TrailingBytes : public testing::TestWithParam<Trailing> {};

// What follows the tar stream's end is never examined: the extraction succeeds whatever it is.
TEST_P(TrailingBytes, AfterTheTarEndAreNeverExamined) {
  TempDir dir;
  AppState state;
  make_tree(dir / "src");
  // small holds one four-byte file, so its archive is read whole by the first read.
  shell("mkdir -p '" + (dir / "small/game") + "' && printf 'tiny' > '" +
        (dir / "small/game/readme.txt") + "'");
  shell(fill_in(
      GetParam().make,
      {{"{src}", dir / "src"}, {"{small}", dir / "small"}, {"{out}", dir / "game.tar.zst"}}));
  const std::string dest = dir / "dest";
  auto result = extract(state, dir / "game.tar.zst", dest);
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  EXPECT_EQ(result.answer.value(), kSuccess);
  // The tree compared is the one archived, chosen by the case's tree field.
  shell("diff -r --no-dereference '" + (dir / GetParam().tree) + "/game' '" + dest + "/game'");
  // Whatever the tail, success still deletes the archive.
  EXPECT_FALSE(exists_no_follow(dir / "game.tar.zst"));
}

INSTANTIATE_TEST_SUITE_P(
    Tails, TrailingBytes,
    testing::Values(
        // A small archive is read whole by the first read, its tail with it.
        Trailing{"ZerosAfterASmallArchive",
                 "tar -C '{small}' -I zstd -cf '{out}' game && head -c 4096 /dev/zero >> '{out}'",
                 "small"},
        Trailing{"JunkAfterASmallArchive",
                 "tar -C '{small}' -I zstd -cf '{out}' game && printf 'junk!' >> '{out}'", "small"},
        Trailing{"AFrameOfJunkAfterTheTarEnd",
                 "tar -C '{small}' -I zstd -cf '{out}' game && "
                 "head -c 5000 /dev/urandom | zstd -q -c >> '{out}'",
                 "small"},
        // Longer than the input buffer, after an archive longer than it.
        Trailing{"ZerosAfterALargeArchive",
                 "bsdtar -C '{src}' --zstd -cf '{out}' game && "
                 "head -c 300000 /dev/zero >> '{out}'",
                 "src"},
        Trailing{"JunkAfterALargeArchive",
                 "tar -C '{src}' -I zstd -cf '{out}' game && "
                 "head -c 1000 /dev/urandom >> '{out}'",
                 "src"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Extract, DamageBeforeTheTarEndFailsButKeepsTheEntriesBeforeIt) {
  TempDir dir;
  AppState state;
  const std::string archive = dir / "game.tar.zst";
  // The tar stream is cut inside its second entry and followed by bytes that are not zstd.
  shell("cd '" + dir.path().string() +
        "' && mkdir game && printf 'first' > game/a.txt && head -c 400000 /dev/urandom > "
        "game/b.bin && tar -cf t.tar game/a.txt game/b.bin && head -c 200000 t.tar | zstd -q -c > "
        "'" +
        archive + "' && printf 'junk!' >> '" + archive + "'");
  // a.txt is written before the reader reaches the cut. The tar stream needs more bytes after
  // 200000, the reader looks for another frame, and it meets 'junk!'. Without the junk the cut
  // would give "truncated tar archive", as in TarCutInsideAFile.
  auto result = extract(state, archive, dir / "dest");
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(), "Unknown frame descriptor");
  EXPECT_EQ(read_file(dir / "dest/game/a.txt"), "first");
  // A failure keeps the archive, even though part of the tree was written.
  EXPECT_TRUE(exists_no_follow(archive));
  EXPECT_FALSE(entry_of(state, "game-1").has_value());
}

struct ProgressCase {
  const char* name;
  // Number of files added under game/.
  int files;
  int size;  // random, so that compressed offsets follow the tar offsets closely
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
  *out << c.name;
}

class ExtractProgressPace : public testing::TestWithParam<ProgressCase> {};

// The percentage counts compressed bytes read; they may run ahead of the entry just unpacked by
// one input buffer at most.
TEST_P(ExtractProgressPace, RunsAtMostOneInputBufferAheadOfTheEntries) {
  TempDir dir;
  AppState state;
  const std::string archive = dir / "game.tar.zst";
  // Each entry's end in the tar stream, its padding included, noted beside the archive.
  python_tar(archive,
             "import os\n"
             "ends = []\n"
             "for i in range(" +
                 std::to_string(GetParam().files) + "):\n" +
                 "    add_file('game/f%05d.bin' % i, os.urandom(" +
                 std::to_string(GetParam().size) +
                 "))\n"
                 "    ends.append(tar.offset)\n"
                 "open(sys.argv[1] + '.ends', 'w').write(' '.join(map(str, ends)))\n",
             "tarfile.USTAR_FORMAT");
  // python_tar passes archive + ".tar" as sys.argv[1], hence the .tar.ends name; it holds one end
  // offset per file.
  std::vector<double> ends;
  {
    std::istringstream in(read_file(archive + ".tar.ends"));
    for (double end = 0; in >> end;) ends.push_back(end);
  }
  struct stat info {};
  ASSERT_EQ(::stat(archive.c_str(), &info), 0);
  const double size = static_cast<double>(info.st_size);
  // More than four input buffers, so the one-buffer allowance below is a real bound and not the
  // whole file.
  ASSERT_GT(size, 4.0 * engine::ZstdStream::kInputBufferSize);

  auto result = extract(state, archive, dir / "dest");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  // add_file adds only files, so there is one event per entry, with no folder events.
  ASSERT_EQ(result.events.size(), ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    // The percentage turned back into compressed bytes read; for example, 50 percent of a
    // 400000-byte archive is 200000.
    const double counted = result.events[i].percentage / 100.0 * size;
    // Compressed, the entry ends after at most the frame header and one 3-byte header per block,
    // and before at most the zeros of each tar header and padding, which may compress.
    const double latest = ends[i] + 18 + 3 * (ends[i] / 131072 + 1) + 64;
    // Each entry up to and including i may have 1024 bytes of header and padding that compress to
    // almost nothing. Entry i = 9 ending at 100000 may therefore be counted from 100000 - 10240 -
    // 64 = 89696.
    const double earliest = ends[i] - 1024.0 * static_cast<double>(i + 1) - 64;
    // counted may pass latest by one input buffer, read before the entry is unpacked.
    EXPECT_LE(counted, latest + engine::ZstdStream::kInputBufferSize) << "entry " << i;
    EXPECT_GE(counted, earliest) << "entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, ExtractProgressPace,
                         testing::Values(ProgressCase{"FewLargeFiles", 24, 60000},
                                         ProgressCase{"ManySmallFiles", 2000, 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FolderModeCase {
  const char* name;
  mode_t umask;
  const char* mode;
};

void PrintTo(const FolderModeCase& c, std::ostream* out) {
  *out << c.name;
}

class DestinationModes : public testing::TestWithParam<FolderModeCase> {};

TEST_P(DestinationModes, NewDestinationFoldersFollowTheUsersMaskAndKeepOwnerAccess) {
  TempDir dir;
  AppState state;
  // Set for the whole extraction and restored when mask leaves scope.
  ScopedUmask mask(GetParam().umask);
  const std::string archive = copy_fixture("legacy-v05.tar.zst", dir);
  auto result = extract(state, archive, dir / "new/Game");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  // Every folder made: the missing parent new, the destination new/Game, and the archive's own
  // game folder.
  for (const char* folder : {"new", "new/Game", "new/Game/game"}) {
    struct stat info {};
    ASSERT_EQ(::stat((dir / folder).c_str(), &info), 0);
    char mode[8];
    // Only the permission bits, printed in octal to compare with the expected text.
    std::snprintf(mode, sizeof mode, "%o", info.st_mode & 07777);
    EXPECT_EQ(std::string(mode), GetParam().mode) << folder;
  }
}

// With 022 the result is 0777 & ~022 = 755. With 0377 the mask alone would leave 0400, yet 700 is
// expected, so owner read, write and search are always kept.
INSTANTIATE_TEST_SUITE_P(Umasks, DestinationModes,
                         testing::Values(FolderModeCase{"Usual", 022, "755"},
                                         FolderModeCase{"Private", 077, "700"},
                                         FolderModeCase{"OwnerMasked", 0377, "700"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Extract, MissingArchiveAnswersTheSystemMessageAndCreatesNothing) {
  TempDir dir;
  AppState state;
  // A missing archive fails before the destination is made or an entry registered.
  auto result = extract(state, dir / "absent.tar.zst", dir / "dest");
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(exists_no_follow(dir / "dest"));
  EXPECT_FALSE(entry_of(state, "game-1").has_value());
}

TEST(Extract, RootedAndClimbingPathsAreReportedButUnpackedSafely) {
  TempDir dir;
  AppState state;
  const std::string archive = dir / "game.tar.zst";
  python_tar(archive,
             "add_file('/rooted/file.txt', b'rooted')\n"
             "add_file('a/../../escape.txt', b'escape')\n"
             "add_file('./dot/./file.txt', b'dot')\n");
  // The rooted name lands under dest and the ./ parts are dropped. The climbing name is written
  // neither in dest nor above it, yet the call succeeds.
  auto result = extract(state, archive, dir / "dest");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  EXPECT_EQ(read_file(dir / "dest/rooted/file.txt"), "rooted");
  EXPECT_EQ(read_file(dir / "dest/dot/file.txt"), "dot");
  EXPECT_FALSE(exists_no_follow(dir / "escape.txt"));
  EXPECT_FALSE(exists_no_follow(dir / "dest/escape.txt"));
  // Three events, one for each entry and named as written in the archive, the climbing one
  // included.
  ASSERT_EQ(result.events.size(), 3u);
  EXPECT_EQ(result.events[0].current_file, "/rooted/file.txt");
  EXPECT_EQ(result.events[1].current_file, "a/../../escape.txt");
}

TEST(Extract, NamesOutsideAsciiKeepTheirBytes) {
  TempDir dir;
  AppState state;
  const std::string archive = dir / "game.tar.zst";
  // Pax stores such names as UTF-8 records; a ustar header carries the raw bytes.
  python_tar(archive, "add_file('donn\\u00e9es/\\u00e9t\\u00e9.txt', b'pax')");
  auto pax = extract(state, archive, dir / "pax");
  ASSERT_TRUE(pax.answer.ok()) << pax.answer.error();
  const std::string name =
      "donn\xC3\xA9"
      "es/\xC3\xA9t\xC3\xA9.txt";
  EXPECT_EQ(read_file(dir / ("pax/" + name)), "pax");
  ASSERT_EQ(pax.events.size(), 1u);
  EXPECT_EQ(pax.events[0].current_file, name);

  // Written over the first archive, in ustar with surrogateescape, so the name carries the raw
  // byte 0xFF.
  python_tar(archive, "add_file('raw\\udcff.txt', b'raw')",
             "tarfile.USTAR_FORMAT, encoding='utf-8', errors='surrogateescape'");
  auto raw = extract(state, archive, dir / "raw");
  ASSERT_TRUE(raw.answer.ok()) << raw.answer.error();
  // The file name keeps the raw byte, but the event shows it replaced by U+FFFD, encoded EF BF BD.
  EXPECT_EQ(read_file(dir / "raw/raw\xFF.txt"), "raw");
  ASSERT_EQ(raw.events.size(), 1u);
  EXPECT_EQ(raw.events[0].current_file, "raw\xEF\xBF\xBD.txt");
}

// Sparse files as GNU tar stores them unpack to the same bytes, holes as zeros.
TEST(Extract, SparseFilesUnpackWhole) {
  TempDir dir;
  AppState state;
  // s.bin is 3M long with only "hello" at offset 300000; everything else is holes.
  shell("cd '" + dir.path().string() +
        "' && mkdir -p src/game && truncate -s 1M src/game/s.bin && printf hello | dd "
        "of=src/game/s.bin bs=1 seek=300000 conv=notrunc status=none && truncate -s 3M "
        "src/game/s.bin && printf after > src/game/after.txt");
  // The same state serves both formats, which works because each extraction clears its entry when
  // it ends.
  for (const char* format : {"gnu", "posix"}) {
    const std::string archive = dir / "game.tar.zst";
    shell("tar -C '" + (dir / "src") + "' --sparse --format=" + format +
          " -cf - game | zstd -q -o '" + archive + "'");
    const std::string dest = dir / (std::string("dest-") + format);
    auto result = extract(state, archive, dest);
    ASSERT_TRUE(result.answer.ok()) << format << ": " << result.answer.error();
    shell("cmp '" + (dir / "src/game/s.bin") + "' '" + dest + "/game/s.bin'");
    EXPECT_EQ(read_file(dest + "/game/after.txt"), "after") << format;
    std::vector<std::string> paths;
    for (const auto& event : result.events) paths.push_back(event.current_file);
    // Sorted because the archiver chooses the entry order.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"game/", "game/after.txt", "game/s.bin"})) << format;
  }
}

// Global pax settings are not applied, FIFOs in a GNU tar archive are skipped, and unknown entry
// types unpack as regular files: each still has its event.
TEST(Extract, GlobalHeadersFifosAndUnknownTypes) {
  TempDir dir;
  AppState state;
  const std::string archive = dir / "game.tar.zst";
  // GNU tar stores the FIFO as an entry, so there are three events (game/, pipe and file), though
  // no pipe is created.
  shell("cd '" + dir.path().string() +
        "' && mkdir -p src/game && mkfifo src/game/pipe && printf ok > src/game/file && "
        "tar -C src -cf - game | zstd -q -o '" +
        archive + "'");
  auto fifo = extract(state, archive, dir / "fifo");
  ASSERT_TRUE(fifo.answer.ok()) << fifo.answer.error();
  EXPECT_FALSE(exists_no_follow(dir / "fifo/game/pipe"));
  EXPECT_EQ(read_file(dir / "fifo/game/file"), "ok");
  EXPECT_EQ(fifo.events.size(), 3u);

  // The body closes the TarFile python_tar opened and reopens it with global pax headers that name
  // a path and an mtime; neither is applied.
  python_tar(archive,
             "tar.close()\n"
             "tar = tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT, "
             "pax_headers={'path': 'global.txt', 'mtime': '5'})\n"
             "add_file('a.txt', b'a')\n"
             "add(b'Z', 'unknown.txt', size=0)\n");
  auto global = extract(state, archive, dir / "global");
  ASSERT_TRUE(global.answer.ok()) << global.answer.error();
  EXPECT_EQ(read_file(dir / "global/a.txt"), "a");
  // b'Z' is an entry type no reader knows, and it comes out as an empty regular file.
  EXPECT_EQ(read_file(dir / "global/unknown.txt"), "");
  EXPECT_FALSE(exists_no_follow(dir / "global/global.txt"));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "global/a.txt").c_str(), &info), 0);
  // a.txt keeps its own mtime, not the global 5.
  EXPECT_EQ(info.st_mtime, 1577836800);
  // Two events, for a.txt and unknown.txt; the global header has none of its own.
  ASSERT_EQ(global.events.size(), 2u);
  EXPECT_EQ(global.events[0].current_file, "a.txt");
}

TEST(Extract, ExistingFilesAreReplaced) {
  TempDir dir;
  AppState state;
  const std::string archive = copy_fixture("legacy-v05.tar.zst", dir);
  // The old readme.txt is read-only and longer than the new one, yet it is replaced whole.
  shell("mkdir -p '" + (dir / "dest/game") + "' && printf 'old old old old' > '" +
        (dir / "dest/game/readme.txt") + "' && chmod 444 '" + (dir / "dest/game/readme.txt") + "'");
  auto result = extract(state, archive, dir / "dest");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  expect_legacy_tree(dir / "dest");
}

TEST(ExtractRegistry, TakesOverTheDownloadsEntryAndClearsItAtTheEnd) {
  TempDir dir;
  AppState state;
  {
    // The entry is written through the registry's lock, and the block releases the guard before
    // the extraction takes it.
    auto downloads = state.active_downloads.lock();
    ASSERT_TRUE(downloads.ok());
    (*downloads.value())["game-1"] =
        ActiveDownload{"game-1", DownloadStatus::Downloading, 518, 518, 100.0f};
  }
  const std::string archive = copy_fixture("legacy-v04.tar.zst", dir);
  std::vector<ActiveDownload> seen;
  // The callback copies the entry while the extraction still holds it registered.
  auto result = extract(state, archive, dir / "dest", [&](const ExtractProgress&) {
    seen.push_back(*entry_of(state, "game-1"));
  });
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().status, DownloadStatus::Extracting);
  EXPECT_EQ(seen.front().downloaded, 518u);
  EXPECT_EQ(seen.front().total, 518u);
  EXPECT_EQ(seen.front().percentage, 100.0f);
  EXPECT_FALSE(entry_of(state, "game-1").has_value());
  EXPECT_EQ(flag_of(state, "game-1"), nullptr);
  // The id is free again for a download.
  EventLog<DownloadProgress> log;
  // A download on the same id now passes, because the extraction removed the entry that would
  // refuse it.
  EXPECT_TRUE(engine::download_file(state, log.sink(), "game-1",
                                    fixture_server().http("/data?size=10"), dir / "again")
                  .ok());
}

TEST(ExtractRegistry, WithoutAnEntryOneIsCreated) {
  TempDir dir;
  AppState state;
  const std::string archive = copy_fixture("legacy-v06.tar.zst", dir);
  std::optional<ActiveDownload> first;
  auto result = extract(state, archive, dir / "dest", [&](const ExtractProgress&) {
    // Only the first event's view of the entry is kept.
    if (!first) first = entry_of(state, "game-1");
  });
  ASSERT_TRUE(result.answer.ok());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->status, DownloadStatus::Extracting);
  EXPECT_EQ(first->downloaded, 0u);
}

TEST(ExtractCancel, MidExtractionStopsAtTheNextEntryAndKeepsTheArchive) {
  TempDir dir;
  AppState state;
  const std::string archive = copy_fixture("legacy-v07.tar.zst", dir);
  // The callback cancels on the first event. The cancel is checked before the next entry, so only
  // that event is seen and the game folder it made remains.
  auto result = extract(state, archive, dir / "dest",
                        [&](const ExtractProgress&) { cancel(state, "game-1"); });
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(), "Extraction annulée");
  EXPECT_EQ(result.events.size(), 1u);
  EXPECT_TRUE(exists_no_follow(archive));
  EXPECT_TRUE(exists_no_follow(dir / "dest/game"));
  EXPECT_EQ(flag_of(state, "game-1"), nullptr);
}

// Writes into a named pipe that stands for the archive, so that the test decides when the
// extraction may read on; closing it ends the archive.
class PipeWriter {
 public:
  // Opening a FIFO for writing with O_NONBLOCK fails while no reader has it open, so eventually
  // retries until the extraction thread opens it instead of blocking here.
  explicit PipeWriter(const std::string& path) {
    // Opened once the extraction has opened its end for reading.
    eventually([&] {
      fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return fd_ >= 0;
    });
    // Blocking mode is restored so that a write waits for the reader instead of failing when the
    // pipe's buffer is full.
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  ~PipeWriter() { close(); }
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  // Loops over partial writes until every byte is sent; returns false if a write fails or the pipe
  // was never opened.
  bool write(const std::string& bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (written < 0) return false;
      done += static_cast<std::size_t>(written);
    }
    return fd_ >= 0;
  }
  // Closing the write end is what the reader sees as the end of the archive. Setting fd_ to -1
  // makes the destructor's call do nothing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

TEST(ExtractCancel, TheCancelledCallLeavesTheRestartedCallsEntryAlone) {
  TempDir dir;
  AppState state;
  const std::string made = dir / "made.tar.zst";
  // game/big is 1000000 random bytes, so it spans many reads and can be caught half written.
  python_tar(made,
             "import os\n"
             "add_file('game/first', b'1')\n"
             "add_file('game/big', os.urandom(1000000))\n"
             "add_file('game/last', b'3')\n");
  const std::string bytes = read_file(made);
  const std::string archive = dir / "game.tar.zst";
  // The archive path is a FIFO, so the extraction reads only what writer sends, when it sends it.
  ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0);

  // Asynchronous, so the extraction can open the FIFO for reading while this thread opens it for
  // writing.
  auto extraction =
      std::async(std::launch::async, [&] { return extract(state, archive, dir / "dest"); });
  PipeWriter writer(archive);
  // 300000 bytes cover the first entry and part of big.
  ASSERT_TRUE(writer.write(bytes.substr(0, 300000)));
  // The call has passed its cancel test for "game/big" and waits inside it for more bytes.
  ASSERT_TRUE(eventually([&] {
    struct stat info {};
    return ::stat((dir / "dest/game/big").c_str(), &info) == 0 && info.st_size >= 200000;
  }));
  // The cancel raises the old flag. The new registration then puts a fresh flag in its place, and
  // its 37.5 percentage sets it apart afterwards.
  cancel(state, "game-1");
  // The page starts the game again: a new download registers the id and makes progress.
  CancelFlag restarted = make_cancel_flag();
  ASSERT_TRUE(engine::register_download(state, "game-1", restarted).ok());
  ASSERT_TRUE(engine::update_entry(state, "game-1", [](ActiveDownload& entry) {
                entry.percentage = 37.5f;
              }).ok());
  // The rest of the bytes, then end of file, let the old call finish big and reach its next cancel
  // check.
  ASSERT_TRUE(writer.write(bytes.substr(300000)));
  writer.close();

  auto result = extraction.get();
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(), "Extraction annulée");
  const auto entry = entry_of(state, "game-1");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->status, DownloadStatus::Downloading);
  EXPECT_EQ(entry->percentage, 37.5f);
  EXPECT_EQ(flag_of(state, "game-1"), restarted);
  ASSERT_EQ(result.events.size(), 2u);  // the entry under way still reports itself
  EXPECT_EQ(result.events[1].current_file, "game/big");
}

// Cancelled during the last entry's event, the call meets no later cancel check, so it succeeds
// and deletes the archive.
TEST(ExtractCancel, DuringTheLastEntryIsNotSeen) {
  TempDir dir;
  AppState state;
  const std::string archive = copy_fixture("legacy-v07.tar.zst", dir);
  auto result = extract(state, archive, dir / "dest", [&](const ExtractProgress& event) {
    if (event.current_file == "game/readme.txt") cancel(state, "game-1");
  });
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  EXPECT_FALSE(exists_no_follow(archive));
}

// Unlike a download's failed events, the first failed extraction event ends the call with the
// sink's own text, after that entry was unpacked, and the archive is kept.
TEST(Extract, AFailedEventEndsTheExtractionWithItsText) {
  TempDir dir;
  AppState state;
  const std::string archive = copy_fixture("legacy-v05.tar.zst", dir);
  int calls = 0;
  auto answer = engine::extract_file(
      state,
      [&](const ExtractProgress&) -> Status {
        ++calls;
        return fail("webview is gone");
      },
      "game-1", archive, dir / "dest");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "webview is gone");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(exists_no_follow(dir / "dest/game"));  // the entry was unpacked first
  EXPECT_TRUE(exists_no_follow(archive));
  EXPECT_FALSE(entry_of(state, "game-1").has_value());
}

TEST(Extract, ADestinationThatCannotBeCreatedAnswersTheSystemMessage) {
  TempDir dir;
  AppState state;
  const std::string archive = copy_fixture("legacy-v05.tar.zst", dir);
  write_file(dir / "file", "x");
  // The destination's parent is a regular file, so creating the destination fails with the OS
  // message.
  auto result = extract(state, archive, dir / "file/dest");
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(exists_no_follow(archive));
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

// A holder that fails while holding the lock poisons it for good.
template <typename Map>
void poison(PoisonableMutex<Map>& mutex) {
  // The guard is destroyed while the exception unwinds, which poisons the mutex. The exception is
  // caught here, so only the poison remains.
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("task failed inside");
  } catch (const std::runtime_error&) {
  }
}

// Both commands fail on the poisoned lock before any work: the download creates no file and the
// extraction keeps its archive.
TEST(PoisonedRegistry, BothCommandsAnswerThePoisonedText) {
  TempDir dir;
  AppState state;
  poison(state.active_downloads);
  EventLog<DownloadProgress> log;
  auto download = engine::download_file(state, log.sink(), "game-1",
                                        fixture_server().http("/data?size=10"), dir / "file");
  ASSERT_FALSE(download.ok());
  EXPECT_EQ(download.error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(exists_no_follow(dir / "file"));

  const std::string archive = copy_fixture("legacy-v05.tar.zst", dir);
  auto result = extract(state, archive, dir / "dest");
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(exists_no_follow(archive));
}

TEST(Extract, AnArchiveThatCannotBeDeletedAnswersWithTheSystemMessage) {
  TempDir dir;
  AppState state;
  const std::string archive = copy_fixture("legacy-v05.tar.zst", dir);
  // An immutable file cannot be unlinked, even by root.
  if (std::system(("chattr +i '" + archive + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "chattr +i is not available here";
  }
  auto result = extract(state, archive, dir / "dest");
  // Cleared before the assertions, so TempDir can remove the archive even when an assertion ends
  // the test early.
  shell("chattr -i '" + archive + "'");
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(),
            "Erreur suppression archive: Operation not permitted (os error 1)");
  // The tree is complete and only the final deletion failed, yet the answer is an error and the
  // registry is cleared.
  expect_legacy_tree(dir / "dest");
  EXPECT_FALSE(entry_of(state, "game-1").has_value());
  EXPECT_EQ(flag_of(state, "game-1"), nullptr);
}

}  // namespace
}  // namespace vh::test

namespace vh::test {
namespace {

TEST(EngineConcurrency, AnExtractionHoldsNoLockWhileItWorks) {
  TempDir dir;
  AppState state;
  const std::string archive = copy_fixture("legacy-v06.tar.zst", dir);
  std::promise<void> inside_entry;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Read and set only on the extraction thread, inside its callback.
  bool first = true;
  auto extraction = std::async(std::launch::async, [&] {
    return extract(state, archive, dir / "dest", [&](const ExtractProgress&) {
      if (!first) return;
      first = false;
      // Tells this thread that the extraction is inside its first event's callback.
      inside_entry.set_value();
      // Stands for a long entry: the rest of the program must go on meanwhile.
      released.wait_for(std::chrono::seconds(20));
    });
  });
  inside_entry.get_future().wait();
  // The registry answers, and a download of another game runs to its end.
  EXPECT_TRUE(entry_of(state, "game-1").has_value());
  EventLog<DownloadProgress> log;
  auto download = engine::download_file(state, log.sink(), "other",
                                        fixture_server().http("/data?size=200000"), dir / "d");
  EXPECT_TRUE(download.ok()) << download.error();
  // The extraction is still held in its callback after the download has finished, so the download
  // ran while an entry was under way.
  EXPECT_EQ(extraction.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Lets the held callback return so the extraction can finish.
  release.set_value();
  auto result = extraction.get();
  EXPECT_TRUE(result.answer.ok()) << result.answer.error();
}

}  // namespace
}  // namespace vh::test
