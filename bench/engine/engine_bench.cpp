// Download and extraction throughput against curl, GNU tar and bsdtar on the same data, and the
// extraction's peak memory. Prints ratios from one run; no assertions.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/engine/download.hpp"
#include "app/engine/extract.hpp"
#include "app/engine/zstd_stream.hpp"
#include "http_server_process.hpp"
#include "platform/file_io.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An unset or empty variable gives the fallback. Text that is not a number parses as 0, and only
// the round count is raised from 0 to 1 at its call site.
std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// Any nonzero status ends the whole benchmark with exit code 1, so no later step runs on a fixture
// that was only half built.
void run_shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// seconds stays 0 until a round is kept, and keep_best reads 0 as "unset". peak_kib takes
// ru_maxrss, which Linux reports in kilobytes.
struct Measure {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs `work` in a child process: wall time and the child's peak resident memory.
template <typename Work>
Measure in_child(Work work) {
  // The clock starts before the fork, so each time includes creating the child.
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // _Exit skips stdio flushing in the child. Without it, output the parent had buffered before
    // the fork would be printed a second time.
    std::_Exit(work() ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Measure measure{std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss};
  // A failed run is only reported. Its time and peak are still returned and may be kept as the
  // best.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "  (run failed)\n");
  return measure;
}

// Keeps the fastest time and the highest peak of several rounds: the machine may be shared.
void keep_best(Measure& best, const Measure& round) {
  if (best.seconds == 0 || round.seconds < best.seconds) best.seconds = round.seconds;
  if (round.peak_kib > best.peak_kib) best.peak_kib = round.peak_kib;
}

// The child replaces itself with /bin/sh. If execv fails, the lambda returns false, the child
// exits with 1, and "(run failed)" is printed.
Measure command(const std::string& text) {
  return in_child([&] {
    const char* argv[] = {"sh", "-c", text.c_str(), nullptr};
    ::execv("/bin/sh", const_cast<char**>(argv));
    return false;
  });
}

void report(const char* what, double ours, double peer, const char* peer_name, double goal,
            bool lower_is_better) {
  // The ratio is always oriented so that a value above 1 favours the left side of the goal.
  // Extraction, 9 s against tar's 10 s, gives 0.90 against goal <=1.10. Download passes times with
  // lower_is_better false: curl 2 s against ours 2.5 s gives 2/2.5 = 0.80 against goal >=0.90.
  const double ratio = lower_is_better ? ours / peer : peer / ours;
  std::printf("%-34s ours %7.2f s  %-10s %7.2f s  ratio %.2f (goal %s%.2f)\n", what, ours,
              peer_name, peer, ratio, lower_is_better ? "<=" : ">=", goal);
}

}  // namespace

// Decompresses the archive through the extraction's decoder into a 1 MiB block and drops the
// bytes: the part of an extraction that writing files can overlap.
int decode_only(const char* archive) {
  auto fd = vh::platform::open_for_reading(archive);
  if (!fd) {
    std::fprintf(stderr, "%s\n", fd.error().c_str());
    return 1;
  }
  // The reader takes ownership of the released descriptor. The counter it shares is not read again
  // here.
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto stream = vh::engine::ZstdStream::open(
      std::make_unique<vh::engine::CountingReader>(fd->release(), counter));
  if (!stream) {
    std::fprintf(stderr, "%s\n", stream.error().c_str());
    return 1;
  }
  std::vector<unsigned char> block(1024 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    auto got = stream.value()->read(block.data(), block.size());
    if (!got) {
      std::fprintf(stderr, "%s\n", got.error().c_str());
      return 1;
    }
    // A read of 0 bytes marks the end of the stream. total counts decompressed bytes.
    if (got.value() == 0) break;
    total += got.value();
  }
  std::printf("%llu bytes decoded\n", static_cast<unsigned long long>(total));
  return 0;
}

int main(int argc, char** argv) {
  // `engine_bench extract ARCHIVE DEST`, `engine_bench download URL FILE` and `engine_bench decode
  // ARCHIVE`: one piece of work alone, for a profiler and for bench/program, which times the
  // engine beside the program.
  if (argc == 3 && std::string(argv[1]) == "decode") return decode_only(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "extract") {
    vh::AppState state;
    // The progress sink returns success without doing anything, so progress is ignored. The job
    // runs under the id "bench".
    auto answer = vh::engine::extract_file(
        state, [](const vh::ExtractProgress&) -> vh::Status { return {}; }, "bench", argv[2],
        argv[3]);
    std::printf("%s\n", answer.ok() ? answer.value().c_str() : answer.error().c_str());
    return answer.ok() ? 0 : 1;
  }
  if (argc == 4 && std::string(argv[1]) == "download") {
    vh::AppState state;
    auto answer = vh::engine::download_file(
        state, [](const vh::DownloadProgress&) -> vh::Status { return {}; }, "bench", argv[2],
        argv[3]);
    std::printf("%s\n", answer.ok() ? answer.value().c_str() : answer.error().c_str());
    return answer.ok() ? 0 : 1;
  }
  // Defaults are 1024 MiB, 50000 files and 3 rounds.
  const std::uint64_t size_mib = env_number("VH_BENCH_SIZE_MIB", 1024);
  const std::uint64_t files = env_number("VH_BENCH_FILES", 50000);
  const std::uint64_t repeats = std::max<std::uint64_t>(1, env_number("VH_BENCH_ROUNDS", 3));
  const char* dir_env = std::getenv("VH_BENCH_DIR");
  const fs::path dir = dir_env != nullptr ? dir_env : "/tmp/vh-engine-bench";
  // Everything already under the directory, including one named by VH_BENCH_DIR, is deleted first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Converts MiB to bytes: 1024 << 20 = 1073741824.
  const std::uint64_t bytes = size_mib << 20;
  std::printf("engine benchmark: %llu MiB, %llu files, best of %llu rounds, data in %s\n",
              static_cast<unsigned long long>(size_mib), static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(repeats), dir.c_str());

  // Downloads: the same fixture route for us and for curl.
  std::string error;
  auto server = vh::test::HttpServerProcess::start((dir / "tls").string(), error);
  // start reports failure only through `error`, so a non-empty text ends the run.
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ::setenv("VARNHOLT_EXTRA_CA_FILE", server.ca_file.c_str(), 1);
  // With 1024 MiB this is "/data?size=1073741824". Both protocols and both clients fetch the same
  // route.
  const std::string route = "/data?size=" + std::to_string(bytes);
  for (const bool tls : {false, true}) {
    const std::string url = tls ? "https://localhost:" + std::to_string(server.https_port) + route
                                : "http://127.0.0.1:" + std::to_string(server.http_port) + route;
    const std::string target = (dir / "download.bin").string();
    Measure ours, curl;
    // Ours and curl alternate within each round and overwrite the same target file.
    for (std::uint64_t round = 0; round < repeats; ++round) {
      keep_best(ours, in_child([&] {
                  vh::AppState state;
                  auto answer = vh::engine::download_file(
                      state, [](const vh::DownloadProgress&) -> vh::Status { return {}; }, "bench",
                      url, target);
                  return answer.ok();
                }));
      keep_best(curl, command("curl -s --cacert '" + server.ca_file + "' -o '" + target + "' '" +
                              url + "'"));
    }
    report(tls ? "download HTTPS vs curl -o" : "download HTTP vs curl -o", ours.seconds,
           curl.seconds, "curl", 0.9, false);
  }
  fs::remove(dir / "download.bin");
  server.stop();

  // Archives: one large file, and many small files.
  const fs::path single_src = dir / "single";
  const fs::path many_src = dir / "many";
  fs::create_directories(single_src);
  // /dev/urandom bytes do not compress, so the archive stays about as large as the data.
  run_shell("head -c " + std::to_string(bytes) + " /dev/urandom > '" +
            (single_src / "big.bin").string() + "'");
  // zstd level 3, with -T0 using every core.
  run_shell("tar -C '" + single_src.string() + "' -cf - big.bin | zstd -q -T0 -3 -o '" +
            (dir / "single.tar.zst").string() + "'");
  fs::remove_all(single_src);
  // Each file goes into dir000 to dir499 by i % 500, with 1024 + i % 4096 bytes. File 4097 lands
  // in dir097 with 1025 bytes.
  run_shell(
      "python3 -c \"import os,sys\nroot=sys.argv[1]\nfor i in range(int(sys.argv[2])):\n"
      "    d=os.path.join(root, 'dir%03d' % (i % 500)); os.makedirs(d, exist_ok=True)\n"
      "    open(os.path.join(d, 'f%06d.dat' % i), 'wb').write(os.urandom(1024 + i % 4096))\n\" '" +
      many_src.string() + "' " + std::to_string(files));
  run_shell("tar -C '" + many_src.string() + "' -cf - . | zstd -q -T0 -3 -o '" +
            (dir / "many.tar.zst").string() + "'");
  fs::remove_all(many_src);

  // The peak of a child that does nothing: memory the forked process starts with. It is subtracted
  // from our peak only.
  const Measure idle = in_child([] { return true; });
  for (const char* name : {"single", "many"}) {
    const std::string archive = (dir / (std::string(name) + ".tar.zst")).string();
    const std::string copy = (dir / "work.tar.zst").string();
    const std::string out = (dir / "out").string();
    // sync flushes the previous round's written files, so their writeback does not fall into the
    // next measurement.
    auto fresh = [&] { run_shell("rm -rf '" + out + "' && mkdir -p '" + out + "'; sync"); };

    Measure ours, gnu, bsd;
    for (std::uint64_t round = 0; round < repeats; ++round) {
      // Each contender gets a fresh copy of the archive and an empty output directory before its
      // run.
      run_shell("cp '" + archive + "' '" + copy + "'");  // the extraction deletes its archive
      fresh();
      keep_best(ours, in_child([&] {
                  vh::AppState state;
                  auto answer = vh::engine::extract_file(
                      state, [](const vh::ExtractProgress&) -> vh::Status { return {}; }, "bench",
                      copy, out);
                  return answer.ok();
                }));
      // The peers do the same work: unpack, then delete their copy of the archive.
      run_shell("cp '" + archive + "' '" + copy + "'");
      fresh();
      keep_best(gnu,
                command("tar -I zstd -xf '" + copy + "' -C '" + out + "' && rm '" + copy + "'"));
      run_shell("cp '" + archive + "' '" + copy + "'");
      fresh();
      keep_best(bsd, command("bsdtar -xf '" + copy + "' -C '" + out + "' && rm '" + copy + "'"));
    }
    // A tie counts as GNU tar.
    const bool gnu_faster = gnu.seconds <= bsd.seconds;
    const std::string label = std::string("extract+delete ") + name + " vs faster tar";
    // Goal 1.1 with lower_is_better: our time may be at most 10% above the faster tar.
    report(label.c_str(), ours.seconds, gnu_faster ? gnu.seconds : bsd.seconds,
           gnu_faster ? "tar -I zstd" : "bsdtar", 1.1, true);
    // The tar peaks are printed raw, without the idle baseline subtracted.
    std::printf("%-34s ours %ld KiB above idle (goal <= 32768); tar %ld KiB, bsdtar %ld KiB\n",
                (std::string("peak memory ") + name).c_str(), ours.peak_kib - idle.peak_kib,
                gnu.peak_kib, bsd.peak_kib);
  }
  fs::remove_all(dir);
  return 0;
}
