/*
 * Integration tests that build tar archives with Python's tarfile, extract them into a destination
 * folder and check that no entry reaches beyond it. The Hostile fixture makes a folder "outside"
 * beside the destination and records a listing of it in SetUp. TearDown compares a fresh listing,
 * so every test also shows that nothing outside changed. A test may call run several times: the
 * archive file is rewritten on each call, while the destination keeps what earlier runs left,
 * which lets tests plant links first. Parameterised suites reuse the fixture and compare error
 * texts with {dest} or {outside} filled in.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extract_support.hpp"

namespace vh::test {
namespace {

// A destination beside a folder "outside" whose state must never change.
class Hostile : public testing::Test {
 protected:
  void SetUp() override {
    // The file secret gives entries something existing to overwrite, and sub gives links a folder
    // to climb into. The listing is taken only after both exist, so they are part of the state
    // that must stay the same.
    shell("mkdir -p '" + (dir_ / "outside/sub") + "' '" + dest_ + "' && printf secret > '" +
          (dir_ / "outside/secret") + "' && chmod 700 '" + (dir_ / "outside") + "'");
    before_ = snapshot();
  }
  void TearDown() override { EXPECT_EQ(snapshot(), before_) << "something changed outside"; }

  // Each entry under outside is listed with its path, type, octal mode, size, modification time
  // and link target. The list is sorted, so the order in which find walks cannot matter. The list
  // file lies in dir_, beside outside, so it never lists itself.
  std::string snapshot() {
    const std::string list = dir_ / "snapshot";
    shell("cd '" + (dir_ / "outside") + "' && find . -printf '%p %y %m %s %T@ %l\\n' | sort > '" +
          list + "'");
    return read_file(list);
  }

  // Every call writes to the same archive path and so replaces the previous archive, while dest_
  // and state_ carry over from earlier calls.
  Extraction run(const std::string& body, const std::string& format = "tarfile.PAX_FORMAT") {
    const std::string archive = dir_ / "game.tar.zst";
    python_tar(archive, body, format);
    return extract(state_, archive, dest_);
  }

  std::string outside() const { return dir_ / "outside"; }
  // Uses lstat, so a link reports its own mode, not its target's. The mask keeps permission and
  // special bits and drops the type, so at most four octal digits plus the terminator fit in text.
  std::string mode_of(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "absent";
    char text[8];
    std::snprintf(text, sizeof text, "%o", info.st_mode & 07777);
    return text;
  }

  TempDir dir_;
  AppState state_;
  // dir_ is declared before dest_, so it is constructed first and dest_ can be derived from it;
  // swapping the two members would read an unbuilt dir_.
  std::string dest_ = dir_ / "dest";
  std::string before_;
};

TEST_F(Hostile, AnExistingLinkToOutsideIsNeverWrittenThrough) {
  ASSERT_EQ(::symlink(outside().c_str(), (dest_ + "/link").c_str()), 0);
  auto result = run("add_file('link/planted.txt', b'x')");
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(), "trying to unpack outside of destination path: " + dest_);
  // Two levels below the link, the folder new would have to be created through it, so this fails
  // with that folder named instead of the escape error.
  auto nested = run("add_file('link/new/planted.txt', b'x')");
  ASSERT_FALSE(nested.answer.ok());
  EXPECT_EQ(nested.answer.error(), "failed to create `" + dest_ + "/link/new`");
}

TEST_F(Hostile, AFolderEntryOverALinkToOutsideChangesNothingThroughIt) {
  ASSERT_EQ(::symlink(outside().c_str(), (dest_ + "/link").c_str()), 0);
  auto result =
      run("add(tarfile.DIRTYPE, 'link', mode=0o777)\n"
          "add_file('link/secret', b'overwritten')\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  // As in the Usual mode case below, 0o777 less a 022 mask gives 755.
  EXPECT_EQ(mode_of(dest_ + "/link"), "755");  // a real folder now, no longer the link
  EXPECT_EQ(read_file(dest_ + "/link/secret"), "overwritten");
}

// readlink does not terminate the text, so the returned size bounds the string. "(no link)" stands
// for a missing path or one that is not a link, and makes the comparison fail visibly.
std::string link_target(const std::string& path) {
  char target[4096];
  const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
  return size < 0 ? std::string("(no link)") : std::string(target, static_cast<std::size_t>(size));
}

struct LinkTarget {
  const char* name;
  const char* target;            // {outside} stands for the outside folder
  bool resolves_outside = true;  // false: nothing lies there (the link dangles)
};

// gtest prints the parameter with this overload, showing the case name instead of the struct's
// bytes.
void PrintTo(const LinkTarget& c, std::ostream* out) {
  *out << c.name;
}

class HostileLinkTargets : public Hostile, public testing::WithParamInterface<LinkTarget> {
 protected:
  // Fills in the absolute path of this test's outside folder, which the Absolute case needs.
  std::string target() { return fill_in(GetParam().target, {{"{outside}", outside()}}); }
};

// A link is created as the archive describes it, wherever it points; only writing through it is
// refused.
TEST_P(HostileLinkTargets, AreCreatedAsDescribedButNeverWrittenThrough) {
  auto made = run("add(tarfile.SYMTYPE, 'up', linkname='" + target() +
                  "')\n"
                  "add_file('beside.txt', b'ok')\n");
  ASSERT_TRUE(made.answer.ok()) << made.answer.error();
  EXPECT_EQ(link_target(dest_ + "/up"), target());
  EXPECT_EQ(read_file(dest_ + "/beside.txt"), "ok");

  // The second run goes into the same destination, so the link entry replaces up with an identical
  // link before the next entry tries to pass through it.
  auto through = run("add(tarfile.SYMTYPE, 'up', linkname='" + target() +
                     "')\n"
                     "add_file('up/planted.txt', b'x')\n");
  ASSERT_FALSE(through.answer.ok());
  // A target that exists outside gives the escape error. A dangling one fails when up would have
  // to be created as a folder: for example, sub/../.. needs dest/sub, which is not there.
  EXPECT_EQ(through.answer.error(), GetParam().resolves_outside
                                        ? "trying to unpack outside of destination path: " + dest_
                                        : "failed to create `" + dest_ + "/up`");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, HostileLinkTargets,
    testing::Values(LinkTarget{"Climbing", "../outside"},
                    LinkTarget{"ClimbingIntoASubfolder", "../outside/sub"},
                    LinkTarget{"Absolute", "{outside}"},
                    LinkTarget{"ClimbingThroughAMissingFolder", "a/../../outside", false},
                    LinkTarget{"ClimbingFromBelow", "sub/../..", false},
                    LinkTarget{"AbsoluteToNothing", "/nonexistent/varnholt", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct AfterLink {
  const char* name;
  const char* body;    // entries after the link 'up' to the outside folder
  const char* answer;  // {dest} replaced; empty: success
};

void PrintTo(const AfterLink& c, std::ostream* out) {
  *out << c.name;
}

class HostileAfterLink : public Hostile, public testing::WithParamInterface<AfterLink> {};

// Whatever the entries after a link to outside do, nothing outside changes (checked on tear-down).
TEST_P(HostileAfterLink, NothingIsWrittenCreatedOrChangedThroughIt) {
  // dest/file gives AHardLinkBelowIt an existing file inside to join, so that case is refused only
  // because of where the link lands.
  write_file(dest_ + "/file", "inside");
  auto result =
      run(std::string("add(tarfile.SYMTYPE, 'up', linkname='../outside')\n") + GetParam().body);
  const std::string expected = fill_in(GetParam().answer, {{"{dest}", dest_}});
  // An empty answer means success; fill_in leaves an empty text empty.
  if (expected.empty()) {
    EXPECT_TRUE(result.answer.ok()) << result.answer.error();
  } else {
    ASSERT_FALSE(result.answer.ok());
    EXPECT_EQ(result.answer.error(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HostileAfterLink,
    testing::Values(
        AfterLink{"Nothing", "", ""},
        AfterLink{"AFileBelow", "add_file('up/planted.txt', b'x')",
                  "trying to unpack outside of destination path: {dest}"},
        AfterLink{"AnExistingFileBelow", "add_file('up/secret', b'overwritten')",
                  "trying to unpack outside of destination path: {dest}"},
        AfterLink{"AFolderBelow", "add(tarfile.DIRTYPE, 'up/sub', mode=0o777)",
                  "trying to unpack outside of destination path: {dest}"},
        AfterLink{"ALinkBelow", "add(tarfile.SYMTYPE, 'up/l', linkname='x')",
                  "trying to unpack outside of destination path: {dest}"},
        AfterLink{"AFolderTwoLevelsBelow", "add_file('up/new/planted.txt', b'x')",
                  "failed to create `{dest}/up/new`"},
        AfterLink{"AFolderEntryOverTheLink",
                  "add(tarfile.DIRTYPE, 'up', mode=0o777)\nadd_file('up/secret', b'x')", ""},
        AfterLink{"AHardLinkThroughIt", "add(tarfile.LNKTYPE, 'hl', linkname='up/secret')",
                  "trying to unpack outside of destination path: {dest}"},
        AfterLink{"AHardLinkBelowIt", "add(tarfile.LNKTYPE, 'up/hl', linkname='file')",
                  "trying to unpack outside of destination path: {dest}"},
        AfterLink{"AFileReplacingIt", "add_file('up', b'now a file', mode=0o777, mtime=0)", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct RouteChange {
  const char* name;
  const char* body;    // entries that change a folder the previous entries went through
  const char* answer;  // {dest} replaced
};

void PrintTo(const RouteChange& c, std::ostream* out) {
  *out << c.name;
}

class HostileRouteChange : public Hostile, public testing::WithParamInterface<RouteChange> {};

// The folders walked for one entry are reused for the next; a folder on that way replaced in
// between is met as it is now, never as it was.
TEST_P(HostileRouteChange, IsWalkedAsItIsNow) {
  // dest/in gives the '../in' links a real folder inside the destination to point at.
  shell("mkdir -p '" + dest_ + "/in'");
  auto result = run(GetParam().body);
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(), fill_in(GetParam().answer, {{"{dest}", dest_}}));
  // Besides the error, x must not have landed in the outside folder that the newer link points at.
  EXPECT_FALSE(exists_no_follow(outside() + "/x"));
}

// In ALinkInsideByALinkOutside, a/b first resolves to dest/in, so f lands there. The second link
// entry replaces a/b, then a/b/x resolves into outside and is refused. In the folder cases, a/b
// already holds f, so replacing it fails, and the error names a/b itself.
INSTANTIATE_TEST_SUITE_P(
    Entries, HostileRouteChange,
    testing::Values(
        RouteChange{"AFolderByALink",
                    "add(tarfile.DIRTYPE, 'a/b')\n"
                    "add_file('a/b/f', b'1')\n"
                    "add(tarfile.SYMTYPE, 'a/b', linkname='../../outside')\n"
                    "add_file('a/b/x', b'x')",
                    "failed to unpack `{dest}/a/b`"},
        RouteChange{"AFolderByAFile",
                    "add(tarfile.DIRTYPE, 'a/b')\n"
                    "add_file('a/b/f', b'1')\n"
                    "add_file('a/b', b'now a file')\n"
                    "add_file('a/b/x', b'x')",
                    "failed to unpack `{dest}/a/b`"},
        RouteChange{"ALinkInsideByALinkOutside",
                    "add(tarfile.SYMTYPE, 'a/b', linkname='../in')\n"
                    "add_file('a/b/f', b'1')\n"
                    "add(tarfile.SYMTYPE, 'a/b', linkname='../../outside')\n"
                    "add_file('a/b/x', b'x')",
                    "trying to unpack outside of destination path: {dest}"},
        RouteChange{"ALinkInsideByAFile",
                    "add(tarfile.SYMTYPE, 'a/b', linkname='../in')\n"
                    "add_file('a/b/f', b'1')\n"
                    "add_file('a/b', b'now a file')\n"
                    "add_file('a/b/x', b'x')",
                    "failed to create `{dest}/a/b`"},
        // "l/back" is the root again: the link entry replaces "l" itself, seen from below it.
        RouteChange{"ALinkOnTheWayReplacedThroughAnAlias",
                    "add(tarfile.DIRTYPE, 'd')\n"
                    "add(tarfile.SYMTYPE, 'd/back', linkname='..')\n"
                    "add(tarfile.SYMTYPE, 'l', linkname='d')\n"
                    "add_file('l/back/f', b'1')\n"
                    "add(tarfile.SYMTYPE, 'l/back/l', linkname='../outside')\n"
                    "add_file('l/x', b'x')",
                    "trying to unpack outside of destination path: {dest}"},
        // Deeper than the folders kept open: the shallow link is met again all the same.
        RouteChange{"ALinkAboveManyLevels",
                    "deep = 'l/' + '/'.join(['s'] * 100)\n"
                    "add(tarfile.SYMTYPE, 'l', linkname='in')\n"
                    "add_file(deep + '/f', b'1')\n"
                    "add(tarfile.SYMTYPE, 'l', linkname='../outside')\n"
                    "add_file('l/x', b'x')",
                    "trying to unpack outside of destination path: {dest}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The levels run from 0 to 2999. A file sits beside levels 0, 500, …, 2500, six in all, and with
// bottom.txt and top.txt that makes 8. The deepest folder path is 3000 names d joined by 2999
// slashes, 5999 characters.
TEST_F(Hostile, TreesDeeperThanOpenHandlesAllowAreUnpacked) {
  // Far more levels than a process may hold open at once (1,024 by default).
  auto result =
      run("path = ''\n"
          "for level in range(3000):\n"
          "    path += ('/' if path else '') + 'd'\n"
          "    if level % 500 == 0: add_file(path + '.txt', b'level')\n"
          "add_file(path + '/bottom.txt', b'bottom')\n"
          "add_file('top.txt', b'top')\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  // top.txt comes after the deepest entry, so the walk must climb all the way back up to place it.
  EXPECT_EQ(read_file(dest_ + "/top.txt"), "top");
  const std::string found = dir_ / "found";
  shell("cd '" + dest_ + "' && find . -name '*.txt' | wc -l > '" + found + "'");
  EXPECT_EQ(read_file(found), "8\n");
}

TEST_F(Hostile, ALinkClimbingThroughAnotherLinkIsCreatedButNeverWrittenThrough) {
  // "deep/back" points back to the root inside; "back/.." from there leaves it.
  auto result =
      run("add(tarfile.DIRTYPE, 'deep')\n"
          "add(tarfile.SYMTYPE, 'deep/back', linkname='..')\n"
          "add(tarfile.SYMTYPE, 'deep/escape', linkname='back/..')\n"
          "add_file('deep/escape/planted.txt', b'x')\n");
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(), "trying to unpack outside of destination path: " + dest_);
  // The escaping link itself is kept with its target exactly as written.
  EXPECT_EQ(link_target(dest_ + "/deep/escape"), "back/..");
  // Through deep/escape, the file would have landed in dir_, beside the destination.
  EXPECT_FALSE(exists_no_follow(dir_ / "planted.txt"));
}

TEST_F(Hostile, LinksInsideWork) {
  auto result =
      run("add(tarfile.DIRTYPE, 'real', mode=0o700)\n"
          "add(tarfile.SYMTYPE, 'alias', linkname='real')\n"
          "add(tarfile.DIRTYPE, 'alias', mode=0o777)\n"
          "add_file('alias/through.txt', b'inside')\n"
          "add(tarfile.SYMTYPE, 'real/up', linkname='../real')\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  // The folder entry replaced the link: what follows lands in the new folder.
  EXPECT_EQ(read_file(dest_ + "/alias/through.txt"), "inside");
  EXPECT_FALSE(exists_no_follow(dest_ + "/real/through.txt"));
  // real keeps 700: the folder entry for alias replaced the link and did not change the folder the
  // link pointed at.
  EXPECT_EQ(mode_of(dest_ + "/real"), "700");
  // A link that climbs up and back into the destination is created normally.
  EXPECT_EQ(link_target(dest_ + "/real/up"), "../real");
}

struct InTheWay {
  const char* name;
  const char* body;  // entries that put something at "x" before the folder entry "x"
};

void PrintTo(const InTheWay& c, std::ostream* out) {
  *out << c.name;
}

class HostileFolderOver : public Hostile, public testing::WithParamInterface<InTheWay> {};

// A folder entry makes a real folder of its name whatever stands there, as GNU tar does; the
// entries below it land in it, never where a link pointed.
TEST_P(HostileFolderOver, ReplacesWhatIsInTheWay) {
  // real and file exist first, as targets for the bodies' links. The folder entry x must then
  // replace whatever the body put at x, and the entries below it must follow into the new folder.
  auto result = run(std::string("add(tarfile.DIRTYPE, 'real', mode=0o700)\n") +
                    "add_file('file', b'file')\n" + GetParam().body +
                    "\nadd(tarfile.DIRTYPE, 'x', mode=0o750)\n"
                    "add_file('x/f', b'f')\n"
                    "add(tarfile.DIRTYPE, 'x/sub', mode=0o755)\n"
                    "add_file('x/sub/g', b'g')\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  struct stat info {};
  ASSERT_EQ(::lstat((dest_ + "/x").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(mode_of(dest_ + "/x"), "750");
  EXPECT_EQ(read_file(dest_ + "/x/f"), "f");
  EXPECT_EQ(read_file(dest_ + "/x/sub/g"), "g");
  EXPECT_FALSE(exists_no_follow(dest_ + "/real/f"));
  EXPECT_FALSE(exists_no_follow(dest_ + "/real/sub"));
  // file keeps its content: replacing a hard link x removed only that name, not the data it shared
  // with file.
  EXPECT_EQ(read_file(dest_ + "/file"), "file");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HostileFolderOver,
    testing::Values(InTheWay{"ALinkToAFolderInside", "add(tarfile.SYMTYPE, 'x', linkname='real')"},
                    InTheWay{"ALinkToAFolderOutside",
                             "add(tarfile.SYMTYPE, 'x', linkname='../outside')"},
                    InTheWay{"ALinkToAFile", "add(tarfile.SYMTYPE, 'x', linkname='file')"},
                    InTheWay{"ADanglingLink", "add(tarfile.SYMTYPE, 'x', linkname='missing')"},
                    // Walked through before it is replaced: the next walk meets the new folder.
                    InTheWay{"ALinkAlreadyWalkedThrough",
                             "add(tarfile.SYMTYPE, 'x', linkname='real')\n"
                             "add_file('x/before', b'b')"},
                    InTheWay{"AFile", "add_file('x', b'in the way')"},
                    InTheWay{"AHardLink", "add(tarfile.LNKTYPE, 'x', linkname='file')"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Hostile, ALinkReplacedOnTheWayIsFollowedAfresh) {
  // x first points to a, so one lands in a/sub. After x is replaced to point to b, two lands in
  // b/sub. Once x is a plain file, x/sub cannot be made.
  auto result =
      run("for d in ('a', 'a/sub', 'b', 'b/sub'): add(tarfile.DIRTYPE, d)\n"
          "add(tarfile.SYMTYPE, 'x', linkname='a')\n"
          "add_file('x/sub/one', b'1')\n"
          "add(tarfile.SYMTYPE, 'x', linkname='b')\n"
          "add_file('x/sub/two', b'2')\n"
          "add_file('x', b'now a file')\n"
          "add_file('x/sub/three', b'3')\n");
  ASSERT_FALSE(result.answer.ok());
  EXPECT_EQ(result.answer.error(), "failed to create `" + dest_ + "/x/sub`");
  EXPECT_EQ(read_file(dest_ + "/a/sub/one"), "1");
  EXPECT_EQ(read_file(dest_ + "/b/sub/two"), "2");
  EXPECT_FALSE(exists_no_follow(dest_ + "/a/sub/two"));
  EXPECT_EQ(read_file(dest_ + "/x"), "now a file");
}

TEST_F(Hostile, HardLinksJoinOnlyFilesAlreadyInside) {
  const std::string outside_text = "trying to unpack outside of destination path: " + dest_;
  ASSERT_EQ(::symlink(outside().c_str(), (dest_ + "/link").c_str()), 0);
  ASSERT_EQ(::mkdir((dest_ + "/real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real", (dest_ + "/alias").c_str()), 0);
  write_file(dest_ + "/real/inside", "inside");
  // An empty answer means the link must be made and read "inside".
  struct Case {
    std::string target;
    std::string answer;  // empty: success
  };
  // dest_ persists between runs, so hl is removed before each case. This lets a failing case prove
  // that it left no hl behind.
  for (const Case& c : std::vector<Case>{
           {"../outside/secret", outside_text},
           {outside() + "/secret", outside_text},
           {"link/secret", outside_text},
           {"real/../../outside/secret", outside_text},
           {"missing", "failed to unpack `" + dest_ + "/hl`"},
           {"real", "failed to unpack `" + dest_ + "/hl`"},  // a folder
           {"alias/inside", ""},
       }) {
    ::unlink((dest_ + "/hl").c_str());
    auto result = run("add(tarfile.LNKTYPE, 'hl', linkname='" + c.target + "')");
    if (c.answer.empty()) {
      ASSERT_TRUE(result.answer.ok()) << c.target << ": " << result.answer.error();
      EXPECT_EQ(read_file(dest_ + "/hl"), "inside");
    } else {
      ASSERT_FALSE(result.answer.ok()) << c.target;
      EXPECT_EQ(result.answer.error(), c.answer) << c.target;
      // A refused hard link must not leave even an empty file at hl.
      EXPECT_FALSE(exists_no_follow(dest_ + "/hl")) << c.target;
    }
  }
}

TEST_F(Hostile, AHardLinkCarryingDataDoesNotWriteThroughTheLink) {
  // The hard link entry carries 10 bytes of data, which must be skipped, not written. Skipping
  // them is also what lets the header of after be read.
  auto result =
      run("add_file('orig', b'original')\n"
          "info = tarfile.TarInfo('hl'); info.type = tarfile.LNKTYPE; info.linkname = 'orig'\n"
          "info.size = 10; info.pax_headers = {'comment': 'pax entry: its data counts'}\n"
          "tar.addfile(info, io.BytesIO(b'overwrite!'))\n"
          "add_file('after', b'after')\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  // Writing the data into hl would have changed orig as well, since both names share one file.
  EXPECT_EQ(read_file(dest_ + "/orig"), "original");
  EXPECT_EQ(read_file(dest_ + "/hl"), "original");
  EXPECT_EQ(read_file(dest_ + "/after"), "after");
}

// The same links as their writers store them: the target's size in the header, in the size
// field or a pax record, and no data after it.
TEST_F(Hostile, HardLinksWithASizeButNoDataAreLinks) {
  // link writes only a header and advances tar.offset itself. Each link therefore declares 8
  // bytes, the length of "original", but is followed directly by the next header, or by the
  // archive's end for last.
  auto result =
      run("add_file('orig', b'original')\n"
          "def link(name, headers):\n"
          "    info = tarfile.TarInfo(name); info.type = tarfile.LNKTYPE; info.linkname = 'orig'\n"
          "    info.size = 8; info.pax_headers = headers\n"
          "    buf = info.tobuf(tar.format, tar.encoding, tar.errors)\n"
          "    tar.fileobj.write(buf); tar.offset += len(buf)\n"
          "link('by_field', {'comment': 'c'})\n"
          "link('by_record', {'size': '8'})\n"
          "add_file('after', b'after')\n"
          "link('last', {'comment': 'c'})\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  struct stat orig {};
  ASSERT_EQ(::stat((dest_ + "/orig").c_str(), &orig), 0);
  // 4 is orig plus the three links joined to it.
  EXPECT_EQ(orig.st_nlink, 4u);
  for (const char* name : {"by_field", "by_record", "last"}) {
    struct stat link {};
    ASSERT_EQ(::stat((dest_ + "/" + name).c_str(), &link), 0) << name;
    EXPECT_EQ(link.st_ino, orig.st_ino) << name;
  }
  EXPECT_EQ(read_file(dest_ + "/after"), "after");
  // One event for each of the five entries: orig, by_field, by_record, after and last.
  EXPECT_EQ(result.events.size(), 5u);
}

TEST_F(Hostile, DuplicatesTurnFilesIntoLinksAndBackWithoutFollowingThem) {
  // x goes from a file to a link to target and back to a file. Then y is joined to x and replaced
  // by a fresh file, so writing through either link would change target or x.
  auto result =
      run("add_file('target', b'target')\n"
          "add_file('x', b'first')\n"
          "add(tarfile.SYMTYPE, 'x', linkname='target')\n"
          "add_file('x', b'third')\n"
          "add(tarfile.LNKTYPE, 'y', linkname='x')\n"
          "add_file('y', b'fresh')\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  EXPECT_EQ(read_file(dest_ + "/target"), "target");
  EXPECT_EQ(read_file(dest_ + "/x"), "third");
  EXPECT_EQ(read_file(dest_ + "/y"), "fresh");
  struct stat info {};
  ASSERT_EQ(::lstat((dest_ + "/x").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // A single link count shows that x no longer shares its data with y.
  EXPECT_EQ(info.st_nlink, 1u);  // y was replaced, not written through
}

TEST_F(Hostile, LinkChainsAndDanglingLinksAreReplacedNotFollowed) {
  // a leads to b, which leads to the missing c. Writing to a replaces the link a rather than
  // creating c at the end of the chain.
  auto result =
      run("add(tarfile.SYMTYPE, 'a', linkname='b')\n"
          "add(tarfile.SYMTYPE, 'b', linkname='c')\n"
          "add_file('a', b'plain')\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  EXPECT_EQ(read_file(dest_ + "/a"), "plain");
  EXPECT_FALSE(exists_no_follow(dest_ + "/c"));
  // lstat reports a link's own mode, which starts with 7 on Linux.
  EXPECT_EQ(mode_of(dest_ + "/b").substr(0, 1), "7");  // still a link
}

TEST_F(Hostile, ExtendedNamesWinOverTheUstarName) {
  auto result =
      run("info = tarfile.TarInfo('fake.txt'); info.size = 4\n"
          "info.pax_headers = {'path': 'real/name.txt'}; tar.addfile(info, io.BytesIO(b'real'))\n"
          "info = tarfile.TarInfo('safe.txt'); info.size = 4\n"
          "info.pax_headers = {'path': '../escape.txt'}; tar.addfile(info, io.BytesIO(b'evil'))\n"
          "info = tarfile.TarInfo('l'); info.type = tarfile.SYMTYPE; info.linkname = 'inside'\n"
          "info.pax_headers = {'linkpath': '../../outside'}; tar.addfile(info)\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  EXPECT_EQ(link_target(dest_ + "/l"), "../../outside");
  EXPECT_EQ(read_file(dest_ + "/real/name.txt"), "real");
  EXPECT_FALSE(exists_no_follow(dest_ + "/fake.txt"));
  EXPECT_FALSE(exists_no_follow(dest_ + "/safe.txt"));
  EXPECT_FALSE(exists_no_follow(dir_ / "escape.txt"));
  ASSERT_EQ(result.events.size(), 3u);
  EXPECT_EQ(result.events[0].current_file, "real/name.txt");
  // The skipped entry still produces an event under its pax name.
  EXPECT_EQ(result.events[1].current_file, "../escape.txt");
}

TEST_F(Hostile, GnuLongNamesAreUsed) {
  // 180 characters exceed the 100-byte name field of a plain header, so the GNU format must carry
  // the long name and link target in extra records.
  const std::string name(180, 'n');
  auto result = run("add_file('long/" + name +
                        "', b'long')\n"
                        "add(tarfile.SYMTYPE, 'long/link', linkname='" +
                        name + "')\n",
                    "tarfile.GNU_FORMAT");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  EXPECT_EQ(read_file(dest_ + "/long/" + name), "long");
  EXPECT_EQ(read_file(dest_ + "/long/link"), "long");
}

TEST_F(Hostile, DevicesAndFifosAreNeverCreated) {
  auto result =
      run("add(tarfile.CHRTYPE, 'null', devmajor=1, devminor=3)\n"
          "add(tarfile.BLKTYPE, 'disk', devmajor=8, devminor=0)\n"
          "add(tarfile.FIFOTYPE, 'pipe')\n"
          "add_file('file', b'ok')\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  EXPECT_FALSE(exists_no_follow(dest_ + "/null"));
  EXPECT_FALSE(exists_no_follow(dest_ + "/disk"));
  EXPECT_FALSE(exists_no_follow(dest_ + "/pipe"));
  // Four events for four entries: the skipped device and fifo entries are still reported.
  EXPECT_EQ(result.events.size(), 4u);
}

struct ModeCase {
  const char* name;
  mode_t umask;
  // The modes of: exe (0777), setuid (04755), readonly (0444), inner (0600) in the implied
  // folder "implied"; folders open (0777), sticky (03775), locked (0555), implied.
  std::vector<std::string> modes;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
  *out << c.name;
}

class HostileModes : public Hostile, public testing::WithParamInterface<ModeCase> {};

// The entry's permission bits, less special bits and less the user's creation mask, as any
// unpacking tool run by the user gives them; folders always keep the owner's full access.
TEST_P(HostileModes, FollowTheEntryLessTheUsersMask) {
  // The mask applies while the archive is built and extracted, so the expected modes depend on it.
  ScopedUmask mask(GetParam().umask);
  auto result =
      run("add_file('exe', b'x', mode=0o777)\n"
          "add_file('setuid', b'x', mode=0o4755)\n"
          "add_file('readonly', b'x', mode=0o444)\n"
          "add_file('implied/inner', b'x', mode=0o600)\n"
          "add(tarfile.DIRTYPE, 'open', mode=0o777)\n"
          "add(tarfile.DIRTYPE, 'sticky', mode=0o3775)\n"
          "add(tarfile.DIRTYPE, 'locked', mode=0o555)\n"
          "add_file('locked/inner', b'x', mode=0o600)\n");
  ASSERT_TRUE(result.answer.ok()) << result.answer.error();
  std::vector<std::string> modes;
  for (const char* name :
       {"exe", "setuid", "readonly", "implied/inner", "open", "sticky", "locked", "implied"}) {
    modes.push_back(mode_of(dest_ + "/" + name));
  }
  EXPECT_EQ(modes, GetParam().modes);
}

INSTANTIATE_TEST_SUITE_P(
    Umasks, HostileModes,
    testing::Values(
        ModeCase{"Usual", 022, {"755", "755", "444", "600", "755", "755", "755", "755"}},
        ModeCase{"Private", 077, {"700", "700", "400", "600", "700", "700", "700", "700"}},
        ModeCase{"Group", 002, {"775", "755", "444", "600", "775", "775", "755", "775"}},
        ModeCase{"None", 0, {"777", "755", "444", "600", "777", "775", "755", "777"}},
        // A mask that takes the owner's bits: folders still keep them.
        ModeCase{"OwnerMasked", 0277, {"500", "500", "400", "400", "700", "700", "700", "700"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Adds the file `name` holding `data` whose own header has `field` at `at`, the checksum made
// to match.
constexpr char kAddPatched[] =
    "def add_patched(name, data, at, field):\n"
    "    info = tarfile.TarInfo(name); info.size = len(data); info.mtime = 1577836800\n"
    "    info.mode = 0o644\n"
    "    block = bytearray(info.tobuf(tar.format, tar.encoding, tar.errors))\n"
    "    h = len(block) - 512\n"
    "    block[h + at:h + at + len(field)] = field\n"
    "    block[h + 148:h + 156] = b' ' * 8\n"
    "    block[h + 148:h + 156] = b'%06o\\0 ' % sum(block[h:h + 512])\n"
    "    pad = bytes(-len(data) % 512)\n"
    "    tar.fileobj.write(bytes(block) + data + pad)\n"
    "    tar.offset += len(block) + len(data) + len(pad)\n";

struct NumberField {
  const char* name;
  // The offsets used are those of the header fields: 100 for mode, 124 for size and 136 for mtime.
  // add_patched writes each field into the last 512-byte block, the entry's own header after any
  // pax blocks. It fills the checksum field with spaces before summing, then writes the sum as six
  // octal digits, a null and a space. For 500 data bytes, the padding is 12 zero bytes.
  const char* patch;  // the arguments `at, field` of add_patched
  bool damaged;
};

void PrintTo(const NumberField& c, std::ostream* out) {
  *out << c.name;
}

class HostileNumbers : public Hostile, public testing::WithParamInterface<NumberField> {};

// A numeric field that holds anything but a number is a damaged header: the extraction stops
// there with a clear error and writes nothing for that entry, however many digits came first.
TEST_P(HostileNumbers, AreReadWholeOrRefused) {
  auto result = run(std::string(kAddPatched) +
                    "add_file('before', b'before')\n"
                    "add_patched('f', b'x' * 500, " +
                    GetParam().patch +
                    ")\n"
                    "add_file('after', b'after')\n");
  // Entries before the damaged header are unpacked in every case.
  EXPECT_EQ(read_file(dest_ + "/before"), "before");
  if (GetParam().damaged) {
    ASSERT_FALSE(result.answer.ok());
    EXPECT_EQ(result.answer.error(), "invalid number in archive header");
    EXPECT_FALSE(exists_no_follow(dest_ + "/f"));
    EXPECT_FALSE(exists_no_follow(dest_ + "/after"));
  } else {
    ASSERT_TRUE(result.answer.ok()) << result.answer.error();
    EXPECT_EQ(read_file(dest_ + "/f"), std::string(500, 'x'));
    EXPECT_EQ(mode_of(dest_ + "/f"), "644");
    EXPECT_EQ(read_file(dest_ + "/after"), "after");
  }
}

// The old-writer size "     764 " is octal 764, which is 7·64 + 6·8 + 4 = 500, exactly the data
// length. Its leading blanks and trailing blank must be accepted. Blanks alone, or an 8 or a
// letter, are refused.
INSTANTIATE_TEST_SUITE_P(
    Fields, HostileNumbers,
    testing::Values(NumberField{"SizeWithANonOctalDigit", "124, b'00000000768\\0'", true},
                    NumberField{"SizeOfBlanks", "124, b' ' * 12", true},
                    NumberField{"ModeWithANonOctalDigit", "100, b'0000648\\0'", true},
                    NumberField{"MtimeWithALetter", "136, b'1234567890x\\0'", true},
                    NumberField{"SizeAsOldWritersPutIt", "124, b'     764 \\0\\0\\0\\0'", false},
                    NumberField{"ModeAsOldWritersPutIt", "100, b'   644 \\0'", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Hostile, AFileOverAFolderFails) {
  auto result =
      run("add(tarfile.DIRTYPE, 'd')\n"
          "add_file('d/inner', b'x')\n"
          "add_file('d', b'file over folder')\n");
  ASSERT_FALSE(result.answer.ok());
  // A folder that still holds inner cannot be replaced by a file; the error names d, and inner
  // remains.
  EXPECT_EQ(result.answer.error(), "failed to unpack `" + dest_ + "/d`");
  EXPECT_EQ(read_file(dest_ + "/d/inner"), "x");
}

}  // namespace
}  // namespace vh::test
