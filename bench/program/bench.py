#!/usr/bin/env python3
"""The program as a user runs it against the engine alone and the tools a user would use instead,
in one job: its window under Xvfb, the page listening to every progress event, a game card showing
the work. Prints ratios; asserts nothing; never part of a test run.

The page is driven through WebKitWebDriver (the bench build has automation compiled in): each
piece of work is one call of the page's bridge, made with the catalogue game's id so that its card
draws the progress, and timed inside the page from the call to its answer. The engine alone is
engine_bench's one-shot mode; the peers are curl, GNU tar and bsdtar, each timed as a process.
Start-up is timed from the process start to the page's first call (VH_FIRST_CALL_FILE), against
bare_window, a bare WebKitGTK window whose page makes one call. The same bare window loading the
program's own page (its script starting with that call) shows what the page alone costs.

Sizes and counts come from the environment, so that a quick run is possible:
  VH_BENCH_SIZE_MIB       download and single-file size in MiB (default 1024)
  VH_BENCH_DEEP_LEVELS    depth of the deep tree (default 1000)
  VH_BENCH_DEEP_FILES     files in each folder of the deep tree (default 10)
  VH_BENCH_LONG_ENTRIES   entries with long paths (default 20000)
  VH_BENCH_LONG_PATH      length of those paths in the archive (default 1240)
  VH_BENCH_FILES          small files (default 50000)
  VH_BENCH_STALL_ENTRIES  entries of the main-loop stall shape (default 200000)
  VH_BENCH_ROUNDS         rounds per contender (default 3)
  VH_BENCH_PICK           best or median of the rounds (default best)
  VH_BENCH_STARTS         start-up rounds, after one warm-up (default 5; median)
  VH_BENCH_RSS_SETTLE_MS  wait after the first call before memory is read (default 2000)
  VH_BENCH_ONLY           some of: download,single,deep,long,many,stall,paint,startup
                          (default all)
  VH_BENCH_DIR            data folder (default /tmp/vh-program-bench)
  VH_BENCH_KEEP           1: keep the made archives in VH_BENCH_DIR for the next run
"""
import http.server
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
import webdriver  # noqa: E402

BUILD = os.environ.get("VH_BENCH_BUILD", os.path.join(ROOT, "build", "benchbuild"))
PROGRAM = os.path.join(BUILD, "src", "varnholt-installer")
ENGINE = os.path.join(BUILD, "bench", "engine", "engine_bench")
BARE = os.path.join(BUILD, "bench", "program", "bare_window")
PROBE = os.path.join(BUILD, "bench", "program", "loop_probe")
HTTP_SERVER = os.path.join(ROOT, "tests", "fixtures", "http_server.py")
WRAPPER = os.path.join(ROOT, "tests", "e2e", "program_wrapper.py")

# The one game of the bench catalogue: its card shows the work.
GAME = {"uuid": "b3c4d5e6-0000-4000-8000-00000000b3c4", "name": "Banc d'essai"}
# An id no card has: the page still listens to every event but draws nothing.
NO_CARD = "00000000-0000-4000-8000-000000000000"
CATALOGUE_ALIAS = "localhost:18473"  # the catalogue address the test settings compile in
WORK_TIMEOUT = 1800


def env_int(name, default):
    text = os.environ.get(name, "")
    return int(text) if text.strip() else default


SIZE = env_int("VH_BENCH_SIZE_MIB", 1024) << 20
DEEP_LEVELS = env_int("VH_BENCH_DEEP_LEVELS", 1000)
DEEP_FILES = env_int("VH_BENCH_DEEP_FILES", 10)
LONG_ENTRIES = env_int("VH_BENCH_LONG_ENTRIES", 20000)
LONG_PATH = env_int("VH_BENCH_LONG_PATH", 1240)
FILES = env_int("VH_BENCH_FILES", 50000)
STALL_ENTRIES = env_int("VH_BENCH_STALL_ENTRIES", 200000)
ROUNDS = max(1, env_int("VH_BENCH_ROUNDS", 3))
PICK = os.environ.get("VH_BENCH_PICK", "best")
STARTS = max(1, env_int("VH_BENCH_STARTS", 5))
RSS_SETTLE = env_int("VH_BENCH_RSS_SETTLE_MS", 2000) / 1000.0
ONLY = [s for s in os.environ.get("VH_BENCH_ONLY", "").split(",") if s] or [
    "download", "single", "deep", "long", "many", "stall", "paint", "startup"]
DATA = os.environ.get("VH_BENCH_DIR", "/tmp/vh-program-bench")
KEEP = os.environ.get("VH_BENCH_KEEP") == "1"


def log(message):
    print(f"  [{time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)


def sh(command):
    subprocess.run(["sh", "-c", command], check=True)


def remove_tree(path):
    # Not shutil.rmtree: it recurses once per level, and the deep tree is deeper than Python's
    # recursion limit.
    subprocess.run(["rm", "-rf", "--", path], check=True)


def timed(argv, env=None):
    start = time.monotonic()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    took = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed: {done.stdout.decode(errors='replace')[-500:]}")
    return took


def pick(values):
    return min(values) if PICK == "best" else statistics.median(values)


def spread(values):
    return f"{min(values):.2f}-{max(values):.2f}" if len(values) > 1 else f"{values[0]:.2f}"


# --------------------------------------------------------------------------- archives

MAKE_TREE = r"""
import os, sys
kind, root, a, b = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def put(path, data):
    with open(path, 'wb') as out:
        out.write(data)
if kind == 'deep':  # a chain of `a` folders, `b` small files in each
    folder = root
    for level in range(a):
        folder = os.path.join(folder, 'd')
        os.mkdir(folder)
        for i in range(b):
            put(os.path.join(folder, 'f%d' % i), b'%d %d\n' % (level, i))
elif kind == 'long':  # `a` files whose archive paths ("./" included) are `b` characters long
    folders = 20
    per = -(-a // folders)
    depth = max(0, -(-(b - 2 - 250) // 201))  # 200-character folders, the file name at most 250
    for f in range(folders):
        parts = [('%02d' % f) + chr(ord('a') + k % 26) * 198 for k in range(depth)]
        folder = os.path.join(root, *parts)
        os.makedirs(folder)
        width = b - len('./' + '/'.join(parts) + '/')
        for i in range(f * per, min(a, (f + 1) * per)):
            name = ('%07d' % i).ljust(width, 'n')
            put(os.path.join(folder, name), b'%d\n' % i)
elif kind in ('many', 'stall'):  # `a` small files over 500-file folders, `b` bytes at most
    for i in range(a):
        folder = os.path.join(root, 'dir%04d' % (i // 500))
        if i % 500 == 0:
            os.makedirs(folder)
        put(os.path.join(folder, 'f%06d.dat' % i), os.urandom(b // 4 + i % (b - b // 4)))
"""


def make_archive(kind):
    """The archive of one shape, made with tar and zstd; kept while its recipe is unchanged."""
    recipe = {"single": (SIZE, 0), "deep": (DEEP_LEVELS, DEEP_FILES),
              "long": (LONG_ENTRIES, LONG_PATH), "many": (FILES, 5120),
              "stall": (STALL_ENTRIES, 256)}[kind]
    archive = os.path.join(DATA, "archives", f"{kind}-{recipe[0]}-{recipe[1]}.tar.zst")
    if os.path.exists(archive):
        return archive
    os.makedirs(os.path.dirname(archive), exist_ok=True)
    tree = os.path.join(DATA, "tree")
    remove_tree(tree)
    os.makedirs(tree)
    log(f"making the {kind} archive")
    if kind == "single":
        sh(f"head -c {SIZE} /dev/urandom > '{tree}/big.bin'")
    else:
        subprocess.run([sys.executable, "-c", MAKE_TREE, kind, tree, str(recipe[0]),
                        str(recipe[1])], check=True)
    sh(f"tar -C '{tree}' -cf - . | zstd -q -T0 -3 -o '{archive}.partial' && "
       f"mv '{archive}.partial' '{archive}'")
    remove_tree(tree)
    return archive


# --------------------------------------------------------------------------- services

class Catalogue:
    """The catalogue service with the one bench game, on a port of its own."""

    def __init__(self):
        catalogue = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path.startswith("/api"):
                    body = json.dumps([dict(GAME, imageUrl=f"{catalogue.base}/images/bench.svg",
                                            downloadUrl="https://dl.varnholt.test/bench.tar.zst")])
                    kind = "application/json"
                elif self.path.startswith("/images/"):
                    body = ('<svg xmlns="http://www.w3.org/2000/svg" width="480" height="270">'
                            '<rect width="480" height="270" fill="#4f46e5"/></svg>')
                    kind = "image/svg+xml"
                else:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def connect_to(self):
        # The update service's host goes to a closed port: its check fails at once.
        return (f"{CATALOGUE_ALIAS}:127.0.0.1:{self.server.server_address[1]},"
                f"varnholt.test:443:127.0.0.1:{harness.free_port()}")

    def stop(self):
        self.server.shutdown()


class DataServer:
    """tests/fixtures/http_server.py: the same /data route for the program, the engine and curl."""

    def __init__(self, folder):
        self.process = subprocess.Popen([sys.executable, HTTP_SERVER, "--tls-dir", folder],
                                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.info = json.loads(self.process.stdout.readline())

    def url(self, tls):
        route = f"/data?size={SIZE}"
        return (f"https://localhost:{self.info['https']}{route}" if tls
                else f"http://127.0.0.1:{self.info['http']}{route}")

    def stop(self):
        harness.stop_process(self.process)


# --------------------------------------------------------------------------- the program

# One call of the page's bridge, timed in the page; with `watch`, the longest gap between two
# animation frames of the page meanwhile.
CALL_JS = r"""
const [cmd, args, watch, done] = arguments;
let last = performance.now(), worst = 0, frames = 0, running = true;
function frame() {
  const now = performance.now();
  worst = Math.max(worst, now - last);
  last = now;
  frames++;
  if (running) requestAnimationFrame(frame);
}
if (watch) requestAnimationFrame(frame);
const started = performance.now();
window.__VH_INTERNALS__.invoke(cmd, args).then(
  () => ({ ok: true }), (error) => ({ ok: false, error: String(error) })
).then((answer) => {
  answer.ms = performance.now() - started;
  running = false;
  answer.worstFrameGap = worst;
  answer.frames = frames;
  done(answer);
});
"""


class Desktop:
    """A display and a user for the job: the program's environment."""

    def __init__(self, catalogue, data_server):
        self.xvfb = harness.Xvfb()
        self.tmp = tempfile.mkdtemp(prefix="vh-program-bench-")
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(os.path.join(self.home, ".config"))
        os.makedirs(self.runtime, mode=0o700)
        # A session bus of its own, as a desktop has: without one, every start would first
        # launch one (dbus-launch), which costs more than what is measured here.
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                     f"--address=unix:path={self.runtime}/bus"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    stdin=subprocess.DEVNULL)
        bus_address = self.bus.stdout.readline().decode().strip()
        self.env = {k: v for k, v in os.environ.items()
                    if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                         "wayland_display", "dbus_session_bus_address")}
        self.env.update({
            "DISPLAY": self.xvfb.display, "GDK_BACKEND": "x11", "GSETTINGS_BACKEND": "memory",
            "GTK_USE_PORTAL": "0", "NO_AT_BRIDGE": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LANG": "C.UTF-8", "NO_PROXY": "*", "no_proxy": "*", "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_RUNTIME_DIR": self.runtime, "DBUS_SESSION_BUS_ADDRESS": bus_address,
            "VARNHOLT_EXTRA_CA_FILE": data_server.info["ca"],
            "VARNHOLT_TEST_CONNECT_TO": catalogue.connect_to(),
        })

    def stop(self):
        harness.stop_process(self.bus)
        self.xvfb.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Window:
    """The program started by WebKitWebDriver, its page loaded with the game's card."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.files = {k: os.path.join(desktop.tmp, f"program.{k}")
                      for k in ("log", "pid", "exit", "args")}
        for path in self.files.values():
            if os.path.exists(path):
                os.unlink(path)
        env = dict(desktop.env, VH_AUTOMATION="1", E2E_PROGRAM=PROGRAM,
                   E2E_PROGRAM_LOG=self.files["log"], E2E_PROGRAM_PID_FILE=self.files["pid"],
                   E2E_PROGRAM_EXIT_FILE=self.files["exit"], E2E_PROGRAM_ARGS_FILE=self.files["args"])
        self.driver, url = webdriver.start_driver(env, subprocess.DEVNULL)
        self.session = webdriver.new_session(url, WRAPPER, [], timeout=120)
        self.session.timeout = WORK_TIMEOUT + 60
        self.session.call("POST", "/timeouts", {"script": WORK_TIMEOUT * 1000})
        self.wait_loaded()

    def wait_loaded(self):
        harness.wait_for("the page and its card", lambda: (lambda p: p["loaded"] and p["cards"])(
            self.session.execute(harness.PAGE_STATE_JS)), harness.PAGE_TIMEOUT)

    def fresh_page(self):
        # A new page for each piece of work: the card starts idle, as a user's would.
        self.session.refresh()
        self.wait_loaded()

    def call(self, command, args, watch=False):
        answer = self.session.call("POST", "/execute/async",
                                   {"script": CALL_JS, "args": [command, args, watch]})
        if not answer.get("ok"):
            raise RuntimeError(f"{command} failed in the program: {answer.get('error')}")
        return answer

    def pid(self):
        with open(self.files["pid"]) as f:
            return int(f.read())

    def x_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid()),
                                "--name", "^Varnholt Installer$"],
                               env=dict(os.environ, DISPLAY=self.desktop.xvfb.display),
                               capture_output=True, text=True).stdout.split()
        if not found:
            raise RuntimeError("the program's window is not on the display")
        return found[0]

    def stop(self):
        self.session.delete()
        try:
            os.kill(self.pid(), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        harness.stop_process(self.driver)


# --------------------------------------------------------------------------- measurements

class Row:
    def __init__(self, shape, goal, unit):
        self.shape, self.goal, self.unit = shape, goal, unit
        self.engine = self.program = None
        self.notes = []


def ratio_text(value):
    return "—" if value is None else f"{value:.2f}×"


def downloads(window, server, rows):
    target = os.path.join(DATA, "download.bin")
    engine_env = dict(os.environ, VARNHOLT_EXTRA_CA_FILE=server.info["ca"])
    for tls in (False, True):
        url = server.url(tls)
        times = {"engine": [], "program": [], "curl": []}
        for round_no in range(ROUNDS):
            log(f"download {'HTTPS' if tls else 'HTTP'} round {round_no + 1}")
            times["engine"].append(timed([ENGINE, "download", url, target], engine_env))
            os.unlink(target)
            window.fresh_page()
            times["program"].append(window.call("download_file", {
                "id": GAME["uuid"], "url": url, "path": target})["ms"] / 1000)
            # A finished download keeps its entry until its extraction: drop it, as a cancel
            # would, so that the next round may download the same game again.
            window.call("cancel_action", {"id": GAME["uuid"]})
            os.unlink(target)
            times["curl"].append(timed(["curl", "-s", "--cacert", server.info["ca"], "-o", target,
                                        url]))
            os.unlink(target)
        row = Row(f"download {'HTTPS' if tls else 'HTTP'} vs curl -o", "≥ 1.2× speed", "speed")
        row.engine = pick(times["curl"]) / pick(times["engine"])
        row.program = pick(times["curl"]) / pick(times["program"])
        row.notes.append(" ".join(f"{k} {spread(v)} s" for k, v in times.items()))
        rows.append(row)


def extraction(window, kind, label, peers, goal, rows):
    archive = make_archive(kind)
    copy = os.path.join(DATA, "work.tar.zst")
    out = os.path.join(DATA, "out")

    def prepare():
        shutil.copyfile(archive, copy)  # every contender deletes its archive
        sh(f"rm -rf '{out}' && mkdir -p '{out}' && sync")

    runs = {"engine": lambda: timed([ENGINE, "extract", copy, out]),
            "program": lambda: window.call("extract_file", {
                "id": GAME["uuid"], "zipPath": copy, "destPath": out})["ms"] / 1000,
            "tar": lambda: timed(["sh", "-c", f"tar -I zstd -xf '{copy}' -C '{out}' && "
                                              f"rm '{copy}'"]),
            "bsdtar": lambda: timed(["sh", "-c", f"bsdtar -xf '{copy}' -C '{out}' && "
                                                 f"rm '{copy}'"])}
    times = {name: [] for name in ["engine", "program", *peers]}
    for round_no in range(ROUNDS):
        log(f"{kind} round {round_no + 1}")
        for name in times:
            if name == "program":
                window.fresh_page()
            prepare()
            times[name].append(runs[name]())
    peer = min(peers, key=lambda name: pick(times[name]))
    row = Row(f"extract {label} vs {'faster tar' if len(peers) > 1 else 'GNU tar'}", goal, "time")
    row.engine = pick(times["engine"]) / pick(times[peer])
    row.program = pick(times["program"]) / pick(times[peer])
    row.notes.append(" ".join(f"{k} {spread(v)} s" for k, v in times.items()) +
                     f"; faster peer: {peer}")
    rows.append(row)
    sh(f"rm -rf '{out}' '{copy}'")


def stall(window, rows):
    archive = make_archive("stall")
    copy = os.path.join(DATA, "work.tar.zst")
    out = os.path.join(DATA, "out")
    results = {"card": [], "none": []}
    for round_no in range(ROUNDS):
        for case, game_id in (("card", GAME["uuid"]), ("none", NO_CARD)):
            log(f"stall ({case}) round {round_no + 1}")
            window.fresh_page()
            shutil.copyfile(archive, copy)
            sh(f"rm -rf '{out}' && mkdir -p '{out}' && sync")
            probe = subprocess.Popen([PROBE, window.x_window()], stdout=subprocess.PIPE,
                                     env=dict(os.environ, DISPLAY=window.desktop.xvfb.display))
            answer = window.call("extract_file", {"id": game_id, "zipPath": copy,
                                                  "destPath": out}, watch=True)
            probe.send_signal(signal.SIGTERM)
            loop = json.loads(probe.communicate(timeout=30)[0])
            if loop["pings"] == 0:
                raise RuntimeError("the program's main loop answered no ping")
            results[case].append((loop["longest_ms"], answer["worstFrameGap"], answer["ms"] / 1000,
                                  loop["over_50ms"], loop["pings"]))
    for case, shape in (("card", f"longest main-loop stall, {STALL_ENTRIES:,} entries, card shown"),
                        ("none", "  the same, no card drawn")):
        got = results[case]
        row = Row(shape, "≤ 50 ms" if case == "card" else "—", "ms")
        row.program = pick([g[0] for g in got])
        row.notes.append(f"main loop longest {spread([g[0] for g in got])} ms "
                         f"(pings {[g[4] for g in got]}, over 50 ms {[g[3] for g in got]}); "
                         f"page frame gap longest "
                         f"{spread([g[1] for g in got])} ms; extraction {spread([g[2] for g in got])} s")
        rows.append(row)
        page = Row("  page's longest frame gap, same runs", "—", "ms")
        page.program = pick([g[1] for g in got])
        rows.append(page)
    sh(f"rm -rf '{out}' '{copy}'")


PAINT_SECONDS = 4
# The page's frames drawn in a given time: the cost per frame is the processor time over them.
COUNT_FRAMES_JS = r"""
const [ms, done] = arguments;
let frames = 0;
const end = performance.now() + ms;
function frame(now) {
  if (now >= end) return done(frames);
  frames++;
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
"""


def paint(window, server, rows):
    """What drawing the card costs with no event arriving: a download held at 31% keeps the card
    in its progress view (moving band, pulsing dot) while the processes' processor time is read."""
    target = os.path.join(DATA, "held.bin")
    window.fresh_page()
    url = (f"http://127.0.0.1:{server.info['http']}/trickle?size=100000000&chunk=31000000"
           f"&interval={WORK_TIMEOUT * 1000}")
    window.session.execute("window.__VH_INTERNALS__.invoke('download_file', arguments[0]); "
                           "return true", {"id": GAME["uuid"], "url": url, "path": target})
    harness.wait_for("the card at 31%", lambda: window.session.execute(
        "return document.querySelector('[data-testid=card-percentage]')?.textContent") == "31% ",
        harness.PAGE_TIMEOUT)
    pid = window.pid()
    results = []
    for round_no in range(ROUNDS):
        log(f"paint round {round_no + 1}")
        before = tree_cpu_ms_by_name(pid)
        frames = window.session.call("POST", "/execute/async", {
            "script": COUNT_FRAMES_JS, "args": [PAINT_SECONDS * 1000]})
        after = tree_cpu_ms_by_name(pid)
        results.append(({name: (after[name] - before.get(name, 0)) / PAINT_SECONDS
                         for name in after}, frames / PAINT_SECONDS))
    window.call("cancel_action", {"id": GAME["uuid"]})
    if os.path.exists(target):
        os.unlink(target)
    row = Row("processor time while a card shows a held download", "—", "ms/s")
    row.program = pick([sum(cpu.values()) for cpu, _ in results])
    row.notes.append("; ".join(", ".join(f"{name} {ms:.0f}" for name, ms in sorted(cpu.items()))
                               + f" ms/s at {fps:.0f} page frames/s" for cpu, fps in results))
    rows.append(row)


def tree_cpu_ms_by_name(pid):
    """Processor time used so far by a process and each of its descendants, by process name."""
    by_name = {}
    for member in process_tree(pid):
        try:
            with open(f"/proc/{member}/stat") as f:
                text = f.read()
            name = text.split("(", 1)[1].rsplit(")", 1)[0]
            fields = text.rsplit(")", 1)[1].split()
            ticks = int(fields[11]) + int(fields[12])  # utime and stime
        except (OSError, IndexError, ValueError):
            continue
        by_name[name] = by_name.get(name, 0) + ticks * 1000 / os.sysconf("SC_CLK_TCK")
    return by_name


def process_tree(pid):
    """A process and all its descendants (WebKit's own processes)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def tree_cpu_ms(pid):
    """Processor time used so far by a process and its descendants: the work, whatever the load
    of the machine."""
    return sum(tree_cpu_ms_by_name(pid).values())


def tree_memory_kib(pid):
    """Memory of a process and its descendants: resident (RSS) and private (USS), in all and by
    process name. RSS counts each shared library page once in every process that touched it, so
    a page that calls more of WebKit shows more RSS in each of its three processes though the
    machine holds those pages once; USS is the memory that would be freed if the tree ended."""
    totals, by_name = {"rss": 0, "uss": 0}, {}
    for current in process_tree(pid):
        try:
            with open(f"/proc/{current}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            with open(f"/proc/{current}/smaps_rollup") as f:
                rollup = dict(line.split(":", 1) for line in f if ":" in line)
            rss = int(fields.get("VmRSS", "0 kB").split()[0])
            uss = sum(int(rollup.get(k, "0 kB").split()[0])
                      for k in ("Private_Clean", "Private_Dirty"))
        except (OSError, ValueError):
            continue
        totals["rss"] += rss
        totals["uss"] += uss
        name = fields.get("Name", "?").strip()
        mine = by_name.setdefault(name, {"rss": 0, "uss": 0})
        mine["rss"] += rss
        mine["uss"] += uss
    return totals, by_name


def page_alone(desktop):
    """The program's page as one document, its style sheet and script in it as the program
    serves them, the script starting with bare_window's one call: the page without the program."""
    dist = os.path.join(BUILD, "ui", "dist")
    with open(os.path.join(dist, "index.html")) as f:
        document = f.read()
    mark = "window.webkit.messageHandlers.bench.postMessage('ready');"
    tags = ((r'<script type="module" crossorigin src="/([^"]+)"></script>', '<script type="module">',
             mark, "</script>"),
            (r'<link rel="stylesheet" crossorigin href="/([^"]+)">', "<style>", "", "</style>"))
    for pattern, opening, prefix, closing in tags:
        found = re.search(pattern, document)
        if not found:
            sys.exit(f"{dist}/index.html has no tag like {pattern}")
        with open(os.path.join(dist, found.group(1))) as f:
            text = f.read()
        document = (document[:found.start()] + opening + prefix + text + closing
                    + document[found.end():])
    path = os.path.join(desktop.tmp, "page-alone.html")
    with open(path, "w") as f:
        f.write(document)
    return path


def one_start(desktop, argv):
    mark = os.path.join(desktop.tmp, "first-call")
    if os.path.exists(mark):
        os.unlink(mark)
    env = dict(desktop.env, VH_FIRST_CALL_FILE=mark)
    started = time.monotonic_ns()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        harness.wait_for(f"the first call of {os.path.basename(argv[0])}",
                         lambda: os.path.exists(mark) and os.path.getsize(mark) > 0, 60,
                         interval=0.005)
        cpu = tree_cpu_ms(process.pid)
        with open(mark) as f:
            first_call = int(f.read())
        time.sleep(RSS_SETTLE)
        memory, by_name = tree_memory_kib(process.pid)
    finally:
        # The WebKit processes are in the program's session: end them all together.
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                os.killpg(process.pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.02)
    return (first_call - started) / 1e6, cpu, {k: v / 1024 for k, v in memory.items()}, by_name


def startup(desktop, rows):
    contenders = (("bare", [BARE]), ("page", [BARE, page_alone(desktop)]), ("program", [PROGRAM]))
    times = {name: [] for name, _ in contenders}
    cpu = {name: [] for name, _ in contenders}
    memory = {name: [] for name, _ in contenders}
    parts = {}
    for round_no in range(STARTS + 1):
        log(f"start-up round {round_no}" + (" (warm-up)" if round_no == 0 else ""))
        for name, argv in contenders:
            ms, cpu_ms, mib, by_name = one_start(desktop, argv)
            if round_no > 0:
                times[name].append(ms)
                cpu[name].append(cpu_ms)
                memory[name].append(mib)
                parts[name] = by_name
    median_ms = {name: statistics.median(values) for name, values in times.items()}
    bare_ms, program_ms = median_ms["bare"], median_ms["program"]
    row = Row("start-up to the page's first call, over a bare window", "≤ +30 ms", "+ms")
    row.program = program_ms - bare_ms
    row.notes.append(f"program {spread(times['program'])} ms (median {program_ms:.0f}), bare "
                     f"{spread(times['bare'])} ms (median {bare_ms:.0f}); best over best "
                     f"{min(times['program']) - min(times['bare']):+.0f} ms, program/bare "
                     f"{program_ms / bare_ms:.3f}×; processor time of every process until then: "
                     f"program median {statistics.median(cpu['program']):.0f} ms, bare "
                     f"{statistics.median(cpu['bare']):.0f} ms")
    row.notes.append(f"the program's page alone in the bare window {spread(times['page'])} ms "
                     f"(median {median_ms['page']:.0f}): {median_ms['page'] - bare_ms:+.0f} ms over "
                     f"the bare window, and the program {program_ms - median_ms['page']:+.0f} ms "
                     f"over it; processor time {statistics.median(cpu['page']):.0f} ms")
    rows.append(row)
    for kind, label in (("rss", "  total RSS over the bare window"),
                        ("uss", "  total private memory (USS) over the bare window")):
        values = {name: [m[kind] for m in memory[name]] for name in memory}
        medians = {name: statistics.median(v) for name, v in values.items()}
        mem = Row(label, "≤ +10 MB", "+MiB")
        mem.program = medians["program"] - medians["bare"]
        mem.notes.append(f"program {spread(values['program'])} MiB, bare "
                         f"{spread(values['bare'])} MiB ({RSS_SETTLE:.1f} s after the first call, "
                         f"every process of each)")
        mem.notes.append(f"the program's page alone in the bare window {spread(values['page'])} MiB: "
                         f"{medians['page'] - medians['bare']:+.1f} MiB over the bare window, and "
                         f"the program {medians['program'] - medians['page']:+.1f} MiB over it")
        for name, by_name in parts.items():
            mem.notes.append(f"{name}, last round: " + ", ".join(
                f"{process} {kib[kind] / 1024:.0f}" for process, kib in sorted(by_name.items()))
                + " MiB")
        rows.append(mem)


def print_table(rows):
    print()
    print(f"{'shape':<62} {'engine alone':>12} {'real program':>13}  goal (real program)")
    for row in rows:
        if row.unit in ("speed", "time"):
            engine, program = ratio_text(row.engine), ratio_text(row.program)
        else:
            engine = "—"
            sign = "+" if row.unit.startswith("+") and row.program >= 0 else ""
            program = f"{sign}{row.program:.0f} {row.unit.lstrip('+')}"
        print(f"{row.shape:<62} {engine:>12} {program:>13}  {row.goal}")
    print()
    for row in rows:
        for note in row.notes:
            print(f"{row.shape.strip()}: {note}")


def main():
    # A stop request ends the job through its clean-up: no display, server or program is left.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    for path in (PROGRAM, ENGINE, BARE, PROBE):
        if not os.access(path, os.X_OK):
            sys.exit(f"missing {path}: run bench/program/run.sh, which builds it")
    os.makedirs(DATA, exist_ok=True)
    print(f"program benchmark: {SIZE >> 20} MiB, deep {DEEP_LEVELS}×{DEEP_FILES}, long "
          f"{LONG_ENTRIES}×{LONG_PATH}, {FILES} files, stall {STALL_ENTRIES}, {PICK} of {ROUNDS} "
          f"rounds, start-up median of {STARTS}; data in {DATA}", flush=True)
    catalogue = Catalogue()
    server = DataServer(os.path.join(DATA, "tls"))
    desktop = Desktop(catalogue, server)
    rows = []
    window = None
    try:
        needs_window = [s for s in ONLY if s != "startup"]
        if needs_window:
            window = Window(desktop)
        shapes = [("single", "one 1 GiB file" if SIZE == 1 << 30 else f"one {SIZE >> 20} MiB file",
                   ["tar", "bsdtar"], "≤ 0.8× time"),
                  ("deep", f"{DEEP_LEVELS}-deep tree", ["tar"], "≤ 0.8× time"),
                  ("long", f"{LONG_ENTRIES:,} long-name entries", ["tar"], "≤ 0.8× time"),
                  ("many", f"{FILES:,} small files", ["tar", "bsdtar"], "≤ 0.8× time")]
        steps = [("download", lambda: downloads(window, server, rows))]
        steps += [(kind, lambda shape=(kind, label, peers, goal):
                   extraction(window, *shape, rows)) for kind, label, peers, goal in shapes]
        steps += [("stall", lambda: stall(window, rows)),
                  ("paint", lambda: paint(window, server, rows))]
        for name, step in steps:
            if name not in ONLY:
                continue
            done = len(rows)
            try:
                step()
            except Exception as error:  # noqa: BLE001 - one failed shape spares the others
                log(f"{name} failed: {error}")
            for row in rows[done:]:
                log(f"{row.shape.strip()}: {'; '.join(row.notes)}")
        if window is not None:
            window.stop()
            window = None
        if "startup" in ONLY:
            startup(desktop, rows)
    finally:
        if window is not None:
            window.stop()
        desktop.stop()
        server.stop()
        catalogue.stop()
        for leftover in ("download.bin", "work.tar.zst", "out", "tree"):
            remove_tree(os.path.join(DATA, leftover))
        if not KEEP:
            remove_tree(DATA)
    print_table(rows)


if __name__ == "__main__":
    main()
