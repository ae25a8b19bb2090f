"""Everything an end-to-end test stands on: a private Xvfb, the local services, a fresh user
(empty HOME and XDG_CONFIG_HOME), the stand-in opener, WebKitWebDriver and the real program it
starts, plus the waits and the page queries the tests share.

No fixed sleeps: every wait polls a condition with a generous, bounded deadline.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

import webdriver
import xshot

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
SERVICES = os.path.join(ROOT, "tests", "fixtures", "services", "services.py")
SKIP = 77

# Generous bounds: a 2-core machine running other work must never trip them on a healthy run.
START_TIMEOUT = 120  # the services' first start makes the archives
PAGE_TIMEOUT = 60
FLOW_TIMEOUT = 120


class Skip(Exception):
    pass


class Failure(AssertionError):
    pass


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def wait_for(what, condition, timeout, interval=0.05, on_timeout=None):
    """Polls `condition` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = condition()
        if last:
            return last
        if time.monotonic() > deadline:
            detail = on_timeout() if on_timeout else None
            raise Failure(f"timed out after {timeout}s waiting for {what}"
                          + (f"; last seen: {detail}" if detail is not None else ""))
        time.sleep(interval)


def free_port():
    """A loopback port nothing listens on at the time of the call."""
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop_process(process, grace=10):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Xvfb:
    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            stop_process(self.process)
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        stop_process(self.process)


class Services:
    """The fixture services process (tests/fixtures/services/services.py)."""

    def __init__(self, state_dir, archive_cache, update="none", minisign_secret=None,
                 update_record=None, profile="e2e"):
        args = [sys.executable, SERVICES, "--state", state_dir, "--archive-cache", archive_cache,
                "--update", update, "--profile", profile]
        if minisign_secret:
            args += ["--minisign-secret", minisign_secret]
        if update_record:
            args += ["--update-record", update_record]
        self.log_path = os.path.join(state_dir, "services.log")
        os.makedirs(state_dir, exist_ok=True)
        self.log_file = open(self.log_path, "ab")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log_file,
                                        stdin=subprocess.DEVNULL)
        # The first line of standard output is the start-up JSON.
        line = self.process.stdout.readline()
        if not line:
            self.stop()
            with open(self.log_path, errors="replace") as err:
                raise RuntimeError("the services did not start:\n" + err.read()[-3000:])
        self.info = json.loads(line)

    def set_update_mode(self, mode):
        urllib.request.urlopen(f"{self.info['control']}/update?mode={mode}", timeout=10).read()

    def requests(self):
        with urllib.request.urlopen(f"{self.info['control']}/requests", timeout=10) as answer:
            return json.load(answer)

    def game(self, slug):
        return next(g for g in self.info["games"] if g["slug"] == slug)

    def control(self, what, **query):
        url = f"{self.info['control']}/{what}?{urllib.parse.urlencode(query)}"
        with urllib.request.urlopen(url, timeout=10) as answer:
            return json.load(answer)

    def hold_download(self, slug, fractions):
        """The game's download stops at each fraction of its archive until released."""
        self.control("hold", game=slug, at=",".join(str(f) for f in fractions))

    def held_stops(self, slug):
        return self.control("held", game=slug)["reached"]

    def release_download(self, slug):
        self.control("release", game=slug)

    def stop(self):
        stop_process(self.process)
        self.log_file.close()


# The first lines of a report by AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer or
# ThreadSanitizer in an instrumented program's output.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "WARNING: ThreadSanitizer")


def sanitizer_report(log_path, lines=80):
    """The first sanitizer report in the program's log and what follows it, or None."""
    try:
        with open(log_path, errors="replace") as f:
            text = f.read().splitlines()
    except FileNotFoundError:
        return None
    first = next((i for i, line in enumerate(text) if any(m in line for m in SANITIZER_MARKS)),
                 None)
    return None if first is None else "\n".join(text[first:first + lines])


def safe_name(name):
    """The page's folder name for a game: every UTF-16 unit outside [A-Za-z0-9_-] becomes '_'."""
    units = name.encode("utf-16-le")
    out = []
    for i in range(0, len(units), 2):
        unit = int.from_bytes(units[i:i + 2], "little")
        ch = chr(unit) if unit < 0xD800 or unit > 0xDFFF else "_"
        out.append(ch if (ch.isascii() and (ch.isalnum() or ch in "-_")) else "_")
    return "".join(out)


# JavaScript run in the page: one card's state as the user sees it.
CARD_STATE_JS = r"""
const name = arguments[0];
const card = [...document.querySelectorAll('[data-testid="game-card"]')]
  .find(c => (c.querySelector('h3')?.getAttribute('title')) === name);
if (!card) return null;
const text = sel => card.querySelector(sel)?.textContent ?? null;
const fill = card.querySelector('[data-testid="card-progress-fill"]');
return {
  state: card.dataset.state ?? null,
  badge: (text('[data-testid="card-badge"]') ?? '').trim() || null,
  percentage: text('[data-testid="card-percentage"]'),
  fill: fill ? parseFloat(fill.style.width) : null,
  detail: text('[data-testid="card-detail"]'),
  error: text('[data-testid="card-error"]'),
  errorTitle: card.querySelector('[data-testid="card-error"]')?.getAttribute('title') ?? null,
  buttons: [...card.querySelectorAll('button')].map(b => b.textContent.trim()).filter(t => t),
};
"""

PAGE_STATE_JS = r"""
const q = s => document.querySelector(s);
return {
  loaded: !!q('[data-testid="page"]') && !q('[data-testid="loading"]'),
  cards: document.querySelectorAll('[data-testid="game-card"]').length,
  installedCount: q('[data-testid="installed-count"]')?.textContent?.trim() ?? null,
  settingsOpen: !!q('[data-testid="settings-panel"]'),
  settingsPath: q('[data-testid="settings-path"]')?.value ?? null,
  settingsPlaceholder: q('[data-testid="settings-path"]')?.placeholder ?? null,
  settingsVersion: q('[data-testid="settings-version"]')?.textContent?.trim() ?? null,
  updateOpen: !!q('[data-testid="update-dialog"]'),
  updateText: q('[data-testid="update-text"]')?.textContent?.trim() ?? null,
  updateNotes: q('[data-testid="update-notes"]')?.textContent ?? null,
  updating: !!q('[data-testid="updating-overlay"]'),
  imagesLoaded: [...document.querySelectorAll('[data-testid="game-card"] img')]
    .every(i => i.complete && i.naturalWidth > 0),
};
"""


# Where the keyboard is: the focused element's test id (or tag) and the dialog or page part
# holding it; and which parts of the page are out of the keyboard's reach.
FOCUS_JS = r"""
const active = document.activeElement;
const holder = active?.closest('[data-testid=update-panel], [data-testid=settings-panel], '
  + '[data-testid=updating-overlay], header, main');
const inert = s => !!document.querySelector(s)?.closest('[inert]');
return {
  id: active?.dataset?.testid ?? active?.tagName?.toLowerCase() ?? null,
  in: holder?.dataset?.testid ?? holder?.tagName?.toLowerCase() ?? null,
  headerInert: inert('header'), mainInert: inert('main'),
};
"""

# True once no CSS animation with an end (the cards' entrance) is running. Endless ones (pulsing
# dots, a bar's shimmer) and transitions (a bar following its progress) are not waited for.
SETTLED_JS = r"""
return document.getAnimations().every(a =>
  a.playState !== 'running' || (typeof CSSTransition !== 'undefined' && a instanceof CSSTransition)
  || a.effect?.getComputedTiming?.().iterations === Infinity);
"""


def xpath_literal(text):
    if '"' not in text:
        return f'"{text}"'
    return "concat(" + ", '\"', ".join(f'"{part}"' for part in text.split('"')) + ")"


class Run:
    """One test: its own display, services, user, driver session and program."""

    def __init__(self, name, program, artifacts, archive_cache, update="none", keys_dir=None,
                 profile="e2e", language=None, config=None):
        """`profile`: the services' catalogue; `language`: the desktop's language (LANGUAGE);
        `config`: a function of this run giving the configuration the user already has."""
        self.name = name
        self.program = program
        self.artifacts = os.path.join(artifacts, name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.tmp = tempfile.mkdtemp(prefix=f"vh-e2e-{name}-")
        self.home = os.path.join(self.tmp, "home")
        self.config_home = os.path.join(self.home, ".config")
        self.games_dir = os.path.join(self.tmp, "Mes Jeux")
        for folder in (self.home, self.config_home, self.games_dir):
            os.makedirs(folder)
        self.runtime_dir = os.path.join(self.tmp, "runtime")
        os.makedirs(self.runtime_dir, mode=0o700)
        self.files = {k: os.path.join(self.tmp, f"program.{k}")
                      for k in ("log", "pid", "exit", "args")}
        self.xdg_open_log = os.path.join(self.tmp, "xdg-open.log")
        self.update_record = os.path.join(self.tmp, "update-installer-args.txt")
        self.xvfb = self.services = self.driver = self.session = None
        self.main_window_id = None
        self.shot_index = 0
        self.keys_dir = keys_dir
        self.update = update
        self.archive_cache = archive_cache
        self.profile = profile
        self.language = language
        self.config = config

    # -- start and stop

    def start(self):
        log(f"{self.name}: starting Xvfb and the services")
        self.xvfb = self.start_display()
        secret = os.path.join(self.keys_dir, "update.key") if self.keys_dir else None
        if self.update == "offer" and not (secret and os.path.exists(secret)):
            raise Skip("the test build's update key pair is missing (build_testbuild.sh makes it)")
        self.services = Services(os.path.join(self.tmp, "services"), self.archive_cache,
                                 update=self.update, minisign_secret=secret,
                                 update_record=self.update_record, profile=self.profile)
        if self.config:
            os.makedirs(os.path.dirname(self.config_path()))
            with open(self.config_path(), "w") as out:
                json.dump(self.config(self), out)
        env = self.program_environment()
        self.driver_log = open(os.path.join(self.artifacts, "webdriver.log"), "ab")
        try:
            self.driver, driver_url = webdriver.start_driver(env, self.driver_log, report=log)
        except webdriver.DriverStartError as failure:
            raise Failure(str(failure)) from None
        log(f"{self.name}: starting the program through WebKitWebDriver")
        self.session = webdriver.new_session(driver_url, os.path.join(HERE, "program_wrapper.py"),
                                             [], timeout=PAGE_TIMEOUT)
        self.wait_page_loaded()
        self.main_window()

    def start_display(self):
        """The display the program shows on (a subclass may add a window manager to it)."""
        return Xvfb()

    def program_environment(self):
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                    "wayland_display", "dbus_session_bus_address")}
        info = self.services.info
        env.update({
            "DISPLAY": self.xvfb.display,
            # WebKitWebDriver starts the program with no argument of its own, only the inspector
            # address: this tells a test build to accept the automation session.
            "VH_AUTOMATION": "1",
            "GDK_BACKEND": "x11",
            "GSETTINGS_BACKEND": "memory",
            "GTK_USE_PORTAL": "0",
            "NO_AT_BRIDGE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LANG": "C.UTF-8",
            # GTK's catalogues are found through LANGUAGE even where no French locale is built.
            **({"LANGUAGE": self.language} if self.language else {}),
            "NO_PROXY": "*", "no_proxy": "*",
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "PATH": os.path.join(HERE, "stand-ins") + os.pathsep + env.get("PATH", "/usr/bin"),
            "E2E_XDG_OPEN_LOG": self.xdg_open_log,
            "VARNHOLT_EXTRA_CA_FILE": info["ca_file"],
            "VARNHOLT_TEST_CONNECT_TO": info["connect_to"],
            "E2E_PROGRAM": self.program,
            "E2E_PROGRAM_LOG": self.files["log"],
            "E2E_PROGRAM_PID_FILE": self.files["pid"],
            "E2E_PROGRAM_EXIT_FILE": self.files["exit"],
            "E2E_PROGRAM_ARGS_FILE": self.files["args"],
        })
        return env

    def stop(self):
        if self.session:
            self.session.delete()
        pid = self.program_pid()
        if pid and self.exit_code() is None:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            # Its last words (a sanitizer's report at exit) are in its log before that is kept.
            try:
                self.wait_exit(timeout=30)
            except Failure:
                pass
        stop_process(self.driver)
        if self.driver is not None:
            self.driver_log.close()
        if self.services:
            self.services.stop()
        if self.xvfb:
            self.xvfb.stop()
        for key in ("log",):
            if os.path.exists(self.files[key]):
                shutil.copy(self.files[key], os.path.join(self.artifacts, "program.log"))
        if self.services and os.path.exists(self.services.log_path):
            shutil.copy(self.services.log_path, os.path.join(self.artifacts, "services.log"))
        shutil.rmtree(self.tmp, ignore_errors=True)

    # -- the program process

    def _read(self, key):
        try:
            with open(self.files[key]) as f:
                return f.read().strip()
        except FileNotFoundError:
            return None

    def program_pid(self):
        pid = self._read("pid")
        return int(pid) if pid else None

    def exit_code(self):
        code = self._read("exit")
        return int(code) if code is not None and code != "" else None

    def program_args(self):
        args = self._read("args")
        return json.loads(args) if args else None

    def wait_exit(self, timeout=FLOW_TIMEOUT):
        return wait_for("the program to exit", lambda: self.exit_code() is not None, timeout,
                        interval=0.1) and self.exit_code()

    # -- the page

    def page(self):
        return self.session.execute(PAGE_STATE_JS)

    def card(self, name):
        return self.session.execute(CARD_STATE_JS, name)

    def wait_page_loaded(self):
        wait_for("the page to load its catalogue",
                 lambda: (lambda p: p["loaded"] and p["cards"] > 0)(self.page()),
                 PAGE_TIMEOUT, on_timeout=lambda: self.safe(self.page))

    def wait_card(self, name, what, predicate, timeout=FLOW_TIMEOUT, interval=0.05):
        return wait_for(f"{name}: {what}", lambda: (lambda c: c if c and predicate(c) else None)(
            self.card(name)), timeout, interval=interval,
            on_timeout=lambda: self.safe(lambda: self.card(name)))

    def safe(self, query):
        try:
            return query()
        except Exception as error:  # noqa: BLE001 - only for a failure message
            return f"<{error}>"

    def focus(self):
        return self.session.execute(FOCUS_JS)

    def keys(self, *names):
        """Presses keys on the real keyboard (XTEST) with the main window focused."""
        self.type_in_dialog(self.main_window(), *(("key", name) for name in names))

    def resize_main(self, width, height):
        """Asks the X server for a new size of the main window, as a user's drag would."""
        self.xdotool("windowsize", self.main_window(), str(width), str(height))

    def inner_size(self):
        return self.session.execute("return [window.innerWidth, window.innerHeight]")

    def click(self, xpath, what, ends_program=False):
        """Clicks the first element matching `xpath`, waiting for it to appear. A click that ends
        the program may lose its answer with the program."""
        elements = wait_for(what, lambda: self.session.find_all(xpath), PAGE_TIMEOUT)
        try:
            elements[0].click()
        except webdriver.WebDriverError:
            if not ends_program:
                raise

    def click_card_button(self, name, label):
        xpath = (f'//*[@data-testid="game-card"][.//h3[@title={xpath_literal(name)}]]'
                 f'//button[normalize-space()={xpath_literal(label)}]')
        self.click(xpath, f"the button {label!r} of {name}")

    def click_testid(self, testid, ends_program=False):
        self.click(f'//*[@data-testid="{testid}"]', f"the element {testid}", ends_program)

    def screenshot(self, label, window=None):
        """Saves the window's picture once the page has painted what the test waited for;
        window="root" takes the whole display, native dialogs included."""
        wait_for("finite animations to end", lambda: self.session.execute(SETTLED_JS), 10,
                 interval=0.05)
        self.session.execute("return new Promise(r => requestAnimationFrame(() => "
                             "requestAnimationFrame(() => r(true))))")
        self.shot_index += 1
        path = os.path.join(self.artifacts, f"{self.shot_index:02d}-{label}.png")
        picture = xshot.window_png(window or self.main_window(), self.x_env())
        with open(path, "wb") as out:
            out.write(picture)
        return path

    def main_window(self):
        """The program's main window, found while it is the only window the program shows: a
        dialog named after its window carries the same title."""
        if self.main_window_id is None:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.program_pid()), "--name", "^Varnholt Installer$"],
                                   env=self.x_env(), capture_output=True, text=True).stdout.split()
            if len(found) != 1:
                raise Failure(f"expected the main window alone on the display, found {found}")
            self.main_window_id = found[0]
        return self.main_window_id

    # -- configuration and native dialogs

    def config_path(self):
        return os.path.join(self.config_home, "varnholt-installer", "config.json")

    def read_config(self):
        try:
            with open(self.config_path()) as f:
                return json.load(f)
        except (FileNotFoundError, ValueError):
            return None

    def native_windows(self):
        """Visible X windows of the program other than its main window: its native dialogs."""
        pid = self.program_pid()
        if not pid:
            return []
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               env=self.x_env(), capture_output=True, text=True)
        windows = []
        for wid in found.stdout.split():
            if wid == self.main_window():
                continue
            title = subprocess.run(["xdotool", "getwindowname", wid], env=self.x_env(),
                                   capture_output=True, text=True).stdout.strip()
            windows.append((wid, title))
        return windows

    def x_env(self):
        return dict(os.environ, DISPLAY=self.xvfb.display)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.x_env(), check=True, capture_output=True)

    def wait_native_dialog(self, what):
        return wait_for(what, lambda: self.native_windows(), PAGE_TIMEOUT, interval=0.1)[0]

    def type_in_dialog(self, window, *steps):
        """Focuses a native dialog and sends it keystrokes: ("key", ...) or ("type", text)."""
        # No window manager runs: focus the dialog ourselves and keep the pointer over it. Keys go
        # through XTEST like a keyboard's (events sent to a window directly are ignored by GTK).
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("mousemove", "--window", window, "10", "10")
        for kind, value in steps:
            if kind == "key":
                self.xdotool("key", "--clearmodifiers", value)
            else:
                self.xdotool("type", "--clearmodifiers", "--delay", "5", value)

    def click_last_dialog_button(self, window):
        """Clicks the right-most button of a GTK message dialog's button row (its confirming
        answer), the way a user's pointer would."""
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  env=self.x_env(), capture_output=True, text=True).stdout
        size = dict(line.split("=", 1) for line in geometry.split())
        width, height = int(size["WIDTH"]), int(size["HEIGHT"])
        self.xdotool("mousemove", "--window", window, str(width - width // 4), str(height - 17))
        self.xdotool("click", "1")

    def wait_dialog_gone(self, window, what):
        wait_for(what, lambda: window not in [w for w, _ in self.native_windows()], PAGE_TIMEOUT,
                 interval=0.1)

    # -- flows shared by the tests

    def choose_install_folder(self, folder):
        """Settings dialog: browse with the real GTK folder picker, then save."""
        wait_for("the settings dialog", lambda: self.page()["settingsOpen"], PAGE_TIMEOUT)
        self.click_testid("settings-browse")
        window, title = self.wait_native_dialog("the folder picker")
        log(f"{self.name}: folder picker {title!r} open; typing {folder}")
        if title != "Varnholt Installer":
            raise Failure(f"the folder picker is titled {title!r}, not after its window")
        # Leave the "Recent" view first (alt+Home: the home folder), where a typed folder cannot
        # be chosen; then ctrl+L opens the location field and Return chooses the typed folder.
        self.type_in_dialog(window, ("key", "alt+Home"), ("key", "ctrl+l"), ("type", folder),
                            ("key", "Return"))
        wait_for("the chosen folder in the settings field",
                 lambda: self.page()["settingsPath"] in (folder, folder + "/"), PAGE_TIMEOUT,
                 on_timeout=lambda: self.safe(self.page))
        self.screenshot("settings-folder-chosen")
        self.click_testid("settings-save")
        wait_for("the settings dialog to close", lambda: not self.page()["settingsOpen"],
                 PAGE_TIMEOUT)
        wait_for("the folder saved in config.json",
                 lambda: (self.read_config() or {}).get("default_install_path") in
                 (folder, folder + "/"), PAGE_TIMEOUT, on_timeout=self.read_config)

    def set_up_install_folder(self, first_game):
        """A new user's first install: the button opens the settings; choose the folder."""
        self.click_card_button(first_game, "⬇ INSTALLER")
        self.choose_install_folder(self.games_dir)

    def game_folder(self, name):
        return os.path.join(self.games_dir, safe_name(name))

    def archive_file(self, slug):
        return os.path.join(self.games_dir, self.services.game(slug)["archive_name"])
