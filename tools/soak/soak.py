#!/usr/bin/env python3
"""Soak: the real program in its window as a desktop runs it (a window manager, the page's
compositing on), driven through WebKitWebDriver against the local fixture services for a long
time, in randomized cycles: installs left alone to finish, installs cancelled, uninstalls through
the confirmation dialog, page reloads, the folder picker held open, the settings dialog, failing
downloads. Calls that the page holds open (the picker, the confirmation) are followed by idle
gaps in which the page is left alone. Every cycle ends by checking that the program is alive and
its page answers. A crash stops the soak with the cycle log, the program's log and the stack
from its core (or the signal it died of); a page that stops answering stops it with the stacks
of the live process.

usage: tools/soak/soak.py [--duration 30m] [--cycles N] [--seed N] [--program PATH]
                          [--kinds picker,install,...]
Exit code 0 when no fault was seen, 1 on a fault, 2 when the soak could not start.
"""
import argparse
import collections
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
import webdriver  # noqa: E402
from harness import FLOW_TIMEOUT, PAGE_TIMEOUT, wait_for  # noqa: E402

# A page that has not answered for this long has stopped: each try may itself wait a minute.
HANG_LIMIT = 240
# What a held call is held for, and the idle gap after its answer, in seconds.
HELD = (10, 20)
IDLE_AFTER_HELD = (8, 20)

INSTALL = "⬇ INSTALLER"
RETRY = "↻ RÉESSAYER"
CANCEL = "✕ Annuler"
INSTALLED = "INSTALLÉ"
# Games that install, by how often they are picked: Lent Voyage's 24 s download is the long one.
INSTALLABLE = {"Lent Voyage": 4, "Alpha Quest": 1, "Brume Éternelle": 1, "Grande Archive": 1}
FAILING = ("Jeu Cassé", "Transfert Coupé", "Lien Perdu")

CARDS_JS = r"""
return [...document.querySelectorAll('[data-testid="game-card"]')].map(card => ({
  name: card.querySelector('h3')?.getAttribute('title'),
  state: card.dataset.state ?? null,
  badge: (card.querySelector('[data-testid="card-badge"]')?.textContent ?? '').trim() || null,
  buttons: [...card.querySelectorAll('button')].map(b => b.textContent.trim()).filter(t => t),
}));
"""


class Fault(Exception):
    """The program died, or its page stopped answering: the soak ends with a report."""


def log(message):
    harness.log(message)


class SoakRun(harness.Run):
    """The end-to-end run with a window manager on its display and compositing left on."""

    def start_display(self):
        display = super().start_display()
        self.window_manager = None
        if shutil.which("openbox"):
            env = dict(os.environ, DISPLAY=display.display)
            self.window_manager = subprocess.Popen(
                ["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Ready once it answers for the desktop it manages (an EWMH property it sets).
            wait_for("the window manager", lambda: subprocess.run(
                ["xdotool", "get_desktop"], env=env, capture_output=True).returncode == 0,
                PAGE_TIMEOUT, interval=0.1)
        else:
            log("openbox is not installed (scripts/setup.sh installs it): no window manager")
        return display

    def program_environment(self):
        env = super().program_environment()
        env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
        return env

    def stop(self):
        super().stop()
        harness.stop_process(getattr(self, "window_manager", None))


def signal_name(code):
    if code is not None and code < 0:
        try:
            return signal.Signals(-code).name
        except ValueError:
            pass
    return None


class Soak:
    def __init__(self, run, rng, program, kinds=None):
        self.kinds = {k: w for k, w in self.CYCLES.items() if not kinds or k in kinds}
        self.run = run
        self.rng = rng
        self.program = program
        self.started = time.monotonic()
        self.events = collections.deque(maxlen=400)
        self.cycle = 0
        self.kind = None
        self.done = collections.Counter()
        self.troubles = collections.Counter()
        self.held_answered = None  # (monotonic time, what) of the last held call's answer

    # -- record

    def note(self, text):
        stamp = time.monotonic() - self.started
        line = f"{stamp:8.1f}s #{self.cycle} {self.kind}: {text}"
        self.events.append(line)
        log(f"#{self.cycle} {self.kind}: {text}")

    # -- the program's health

    def alive(self):
        """Raises Fault when the program (or the driver holding its session) has ended."""
        code = self.run.exit_code()
        pid = self.run.program_pid()
        if code is None and pid:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                # The wrapper records the exit code a moment after the program ends.
                time.sleep(1)
                code = self.run.exit_code()
                if code is None:
                    raise Fault("the program's process is gone (no exit code recorded)")
        if code is not None:
            name = signal_name(code)
            raise Fault(f"the program died of {name}" if name else f"the program exited with {code}")
        if self.run.driver.poll() is not None:
            raise Fault(f"WebKitWebDriver exited with {self.run.driver.poll()}")

    def idle(self, seconds, why):
        """Leaves the page alone for `seconds`, watching only that the program lives."""
        self.note(f"{why}: page left alone {seconds:.1f} s")
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.alive()
            time.sleep(min(0.25, max(0.0, end - time.monotonic())))

    def patient(self, what, query):
        """Runs a page query until it answers; a slow page is waited for, a dead or silent one is
        a fault."""
        first_failure = None
        while True:
            self.alive()
            try:
                return query()
            except (webdriver.WebDriverError, harness.Failure, OSError) as error:
                now = time.monotonic()
                first_failure = first_failure or now
                if now - first_failure > HANG_LIMIT:
                    raise Fault(f"the page has not answered {what} for {HANG_LIMIT} s: {error}")
                self.note(f"{what}: no answer yet ({error}); waiting")
                time.sleep(2)

    def until(self, what, predicate, timeout=PAGE_TIMEOUT):
        """Waits for the page's state to meet `predicate`; a page that answers otherwise is a flow
        gone astray (harness.Failure), one that does not answer a fault."""
        deadline = time.monotonic() + timeout
        while True:
            page = self.patient(what, self.run.page)
            if predicate(page):
                return page
            if time.monotonic() > deadline:
                raise harness.Failure(f"timed out after {timeout} s waiting for {what}: {page}")
            time.sleep(0.2)

    def responsive(self):
        try:
            self.until("the page loaded", lambda page: page["loaded"], timeout=HANG_LIMIT)
        except harness.Failure as failure:
            raise Fault(f"the page answers but shows no catalogue: {failure}") from None

    def cards(self):
        return self.patient("the cards", lambda: self.run.session.execute(CARDS_JS))

    def wait_card(self, name, what, predicate, timeout=FLOW_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            card = next((c for c in self.cards() if c["name"] == name), None)
            if card and predicate(card):
                return card
            time.sleep(0.2)
        raise harness.Failure(f"{name}: timed out after {timeout} s waiting for {what}")

    def close_native_dialogs(self):
        """Answers any native dialog left open with Escape, as a user would."""
        for _ in range(5):
            windows = self.run.native_windows()
            if not windows:
                return
            for window, title in windows:
                self.note(f"closing a native window left open ({title!r})")
                try:
                    self.run.type_in_dialog(window, ("key", "Escape"))
                except subprocess.CalledProcessError:
                    pass  # it closed meanwhile
            time.sleep(0.5)

    def recover(self):
        """Back to the bare page after a flow went astray: its dialogs answered and the settings
        closed, or the page reloaded when that fails too."""
        try:
            self.close_native_dialogs()
            self.close_settings()
        except Fault:
            raise
        except Exception as error:  # noqa: BLE001 - whatever the state, a reload clears it
            self.note(f"reloading the page ({type(error).__name__}: {str(error)[:200]})")
            try:
                self.run.session.refresh()
            except (webdriver.WebDriverError, OSError) as failure:
                self.note(f"the reload failed: {failure}")

    def open_settings(self):
        self.run.click_testid("settings-button")
        self.until("the settings dialog", lambda page: page["settingsOpen"])

    def close_settings(self, button="settings-cancel"):
        if self.patient("the page state", self.run.page)["settingsOpen"]:
            self.run.click_testid(button)
            self.until("the settings dialog to close", lambda page: not page["settingsOpen"])

    def hold(self, what):
        """A held call's answer: the idle gap after it is when the reported crashes came."""
        self.held_answered = (time.monotonic(), what)
        self.idle(self.rng.uniform(*IDLE_AFTER_HELD), f"after the {what}")

    # -- choosing games

    def startable(self, names):
        return [c for c in self.cards() if c["name"] in names
                and (INSTALL in c["buttons"] or RETRY in c["buttons"])]

    def pick_installable(self, prefer=None):
        cards = self.startable(prefer or INSTALLABLE)
        if not cards:
            return None
        weights = [INSTALLABLE.get(c["name"], 1) for c in cards]
        return self.rng.choices(cards, weights)[0]

    def press_install(self, card):
        label = INSTALL if INSTALL in card["buttons"] else RETRY
        self.run.click_card_button(card["name"], label)
        self.note(f"{card['name']}: {label}")

    # -- the cycles; each returns a short account

    def instead(self, kind):
        """Another kind of cycle, when the page offers nothing for the one drawn."""
        self.kind = kind
        return getattr(self, f"cycle_{kind}")()

    def cycle_install(self):
        """An install left alone to its end; the page's call waits for the whole install, so a
        long one is a held call, and the page is left alone after its answer too."""
        card = self.pick_installable()
        if card is None:
            return self.instead("uninstall")
        self.press_install(card)
        began = time.monotonic()
        self.note(f"{card['name']} installing: page left alone until it is recorded")
        while not self.recorded(card["name"]):
            self.alive()
            if time.monotonic() - began > FLOW_TIMEOUT:
                return f"{card['name']} not recorded after {FLOW_TIMEOUT} s"
            time.sleep(0.25)
        took = time.monotonic() - began
        if took > HELD[0]:
            self.hold(f"{took:.0f} s install")
        return f"{card['name']} installed in {took:.1f} s"

    def recorded(self, name):
        """Whether the program recorded the game as installed (its configuration, not the page)."""
        uuid = next(g["uuid"] for g in self.run.services.info["games"] if g["name"] == name)
        entries = (self.run.read_config() or {}).get("installed_games", [])
        return any(e.get("uuid") == uuid for e in entries)

    def cycle_install_cancel(self):
        card = self.pick_installable(("Lent Voyage", "Grande Archive", "Alpha Quest"))
        if card is None:
            return self.instead("uninstall")
        self.press_install(card)
        self.idle(self.rng.uniform(0.3, 6), "before the cancel")
        now = next((c for c in self.cards() if c["name"] == card["name"]), None)
        if not now or CANCEL not in now["buttons"]:
            return f"{card['name']} was done before the cancel ({now and now['badge']})"
        self.run.click_card_button(card["name"], CANCEL)
        self.note(f"{card['name']}: {CANCEL}")
        end = self.wait_card(card["name"], "the cancel to end", lambda c: c["badge"] == INSTALLED
                             or INSTALL in c["buttons"] or RETRY in c["buttons"])
        return f"{card['name']} cancelled, then {end['badge'] or end['state']}"

    def cycle_uninstall(self):
        installed = [c for c in self.cards() if c["badge"] == INSTALLED]
        if not installed:
            return self.instead("reload")
        name = self.rng.choice(installed)["name"]
        held = self.rng.random() < 0.5
        confirm = self.rng.random() < 0.75
        self.uninstall(name, held, confirm)
        return f"{name} {'uninstalled' if confirm else 'kept'}{' (held)' if held else ''}"

    def uninstall(self, name, held, confirm):
        """Through the confirmation dialog, held open 10-20 s when `held`."""
        self.run.click(f'//*[@data-testid="game-card"][.//h3[@title={harness.xpath_literal(name)}]]'
                       '//button[@title="Désinstaller"]', "the uninstall button")
        window, title = self.run.wait_native_dialog("the uninstall confirmation")
        self.idle(self.rng.uniform(*HELD) if held else self.rng.uniform(0.2, 2),
                  f"confirmation {title!r} open")
        if confirm:
            self.run.click_last_dialog_button(window)
        else:
            self.run.type_in_dialog(window, ("key", "Escape"))
        self.note(f"{name}: confirmation answered {'yes' if confirm else 'no (Escape)'}")
        self.run.wait_dialog_gone(window, "the confirmation to close")
        if held:
            self.hold("held uninstall confirmation")
        if confirm:
            self.wait_card(name, "the install button again", lambda c: INSTALL in c["buttons"])

    def cycle_reload(self):
        self.run.session.refresh()
        self.patient("the reloaded page", self.run.wait_page_loaded)
        return "reloaded"

    def cycle_picker(self):
        """The folder picker held open, then Return and Escape a moment later: the first key
        answers the picker, the second reaches whatever has the focus then."""
        if self.rng.random() < 0.7:
            self.long_install()
        self.open_settings()
        self.run.click_testid("settings-browse")
        window, _ = self.run.wait_native_dialog("the folder picker")
        self.run.type_in_dialog(window)
        self.idle(self.rng.uniform(*HELD), "folder picker open")
        gap = self.rng.uniform(0.05, 0.4)
        self.run.xdotool("key", "--clearmodifiers", "Return")
        time.sleep(gap)
        self.run.xdotool("key", "--clearmodifiers", "Escape")
        self.note(f"Return, then Escape {gap:.2f} s later")
        self.hold("held folder picker")
        self.close_native_dialogs()
        self.close_settings()
        return f"picker held, Escape +{gap:.2f} s"

    def long_install(self):
        """Lent Voyage's 24 s install under way, uninstalled first if it is installed."""
        card = next((c for c in self.cards() if c["name"] == "Lent Voyage"), None)
        if card and card["badge"] == INSTALLED:
            self.uninstall(card["name"], held=False, confirm=True)
        card = self.pick_installable(("Lent Voyage",))
        if card:
            self.press_install(card)

    def cycle_settings(self):
        self.open_settings()
        self.idle(self.rng.uniform(0.3, 3), "settings open")
        # Saving keeps the install folder the soak set up: only the picker could change it.
        button = self.rng.choice(("settings-cancel", "settings-save"))
        self.close_settings(button)
        return f"settings closed by {button}"

    def cycle_failing(self):
        cards = self.startable(FAILING)
        if not cards:
            return self.instead("reload")
        card = self.rng.choice(cards)
        self.press_install(card)
        self.wait_card(card["name"], "its error", lambda c: c["state"] == "error")
        return f"{card['name']} failed as it should"

    CYCLES = {"install": 3, "install_cancel": 2, "uninstall": 2, "reload": 1, "picker": 3,
              "settings": 1, "failing": 1}

    # -- the loop

    def one_cycle(self):
        self.cycle += 1
        self.kind = self.rng.choices(list(self.kinds), list(self.kinds.values()))[0]
        began = time.monotonic()
        try:
            account = getattr(self, f"cycle_{self.kind}")()
        except Fault:
            raise
        except Exception as error:  # noqa: BLE001 - a flow that went astray is not a fault
            self.alive()
            self.troubles[self.kind] += 1
            self.note(f"went astray: {type(error).__name__}: {str(error)[:300]}")
            self.recover()
            account = "went astray"
        self.alive()
        self.responsive()
        self.done[self.kind] += 1
        self.note(f"{account}; alive and answering ({time.monotonic() - began:.1f} s)")

    def report(self, fault):
        elapsed = time.monotonic() - self.started
        lines = [f"FAULT after {elapsed / 60:.1f} min, in cycle #{self.cycle} ({self.kind}): {fault}"]
        if self.held_answered:
            at, what = self.held_answered
            lines.append(f"{time.monotonic() - at:.1f} s after the answer of the {what}")
        lines += ["", "--- the last cycles"] + list(self.events)[-40:]
        sanitizer = harness.sanitizer_report(self.run.files["log"], lines=120)
        if sanitizer:
            lines += ["", "--- the sanitizer's report"] + sanitizer.splitlines()
        lines += ["", "--- the program's log (end)"] + tail(self.run.files["log"], 60)
        lines += ["", "--- the stack"] + self.stack()
        return "\n".join(lines)

    def stack(self):
        if not shutil.which("gdb"):
            return ["gdb is not installed"]
        pid = self.run.program_pid()
        if pid and self.run.exit_code() is None:
            try:
                os.kill(pid, 0)
                return gdb(["-p", str(pid)], os.path.join(self.run.artifacts, "stacks.txt"))
            except ProcessLookupError:
                pass
        cores = [os.path.join(self.run.artifacts, n) for n in os.listdir(self.run.artifacts)
                 if n == "core" or n.startswith("core.")]
        if not cores:
            with open("/proc/sys/kernel/core_pattern") as pattern:
                where = pattern.read().strip()
            return [f"no core in {self.run.artifacts} (kernel.core_pattern is {where!r})"]
        core = max(cores, key=os.path.getmtime)
        return [f"core: {core}"] + gdb([self.program, core],
                                        os.path.join(self.run.artifacts, "stacks.txt"))


def tail(path, count):
    try:
        with open(path, errors="replace") as f:
            return f.read().splitlines()[-count:]
    except OSError as error:
        return [f"<{error}>"]


def gdb(target, out_path):
    """Every thread's stack into `out_path`; returns the faulting (or main) thread's."""
    result = subprocess.run(
        ["gdb", "-batch", "-nx", "-ex", "set pagination off", "-ex", "bt 40",
         "-ex", "thread apply all bt 30", *target],
        capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL)
    with open(out_path, "w") as out:
        out.write(result.stdout + result.stderr)
    lines = result.stdout.splitlines()
    first = [l for l in lines if l.startswith("Core was generated") or l.startswith("Program terminated")]
    frames = []
    for line in lines:
        if line.startswith("#"):
            frames.append(line)
        elif frames:
            break
    return first + frames + [f"(every thread: {out_path})"]


def stop_requested(*_):
    raise KeyboardInterrupt()


def parse_duration(text):
    units = {"s": 1, "m": 60, "h": 3600}
    if text[-1:] in units:
        return float(text[:-1]) * units[text[-1]]
    return float(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--duration", type=parse_duration,
                        help="how long to run: seconds, or with s, m or h (default 30m unless "
                             "--cycles is given)")
    parser.add_argument("--cycles", type=int, help="how many cycles to run")
    parser.add_argument("--seed", type=int, help="the cycles' random seed (default: from time)")
    parser.add_argument("--kinds", type=lambda text: text.split(","),
                        help="only these kinds of cycle, separated by commas: "
                             + ",".join(Soak.CYCLES))
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build", "testbuild", "src", "varnholt-installer"),
                        help="a test build of the program (tests/e2e/build_testbuild.sh)")
    parser.add_argument("--artifacts", default=os.path.join(ROOT, "artifacts", "soak"),
                        help="where seed-N/ (logs, report, core, stacks) goes")
    parser.add_argument("--archive-cache", default=os.path.join(ROOT, "build", "e2e-archives"))
    options = parser.parse_args()
    if options.duration is None and options.cycles is None:
        options.duration = 30 * 60
    unknown = set(options.kinds or ()) - set(Soak.CYCLES)
    if unknown:
        parser.error(f"unknown kinds of cycle: {', '.join(sorted(unknown))}")
    seed = options.seed if options.seed is not None else int(time.time())
    missing = [tool for tool in ("Xvfb", "WebKitWebDriver", "xdotool", "openssl", "zstd", "tar")
               if not shutil.which(tool)]
    if missing:
        print(f"soak: missing tools: {', '.join(missing)} (scripts/setup.sh installs them)")
        return 2
    program = os.path.abspath(options.program)
    if not os.access(program, os.X_OK):
        print(f"soak: no test build of the program at {program} (tests/e2e/build_testbuild.sh)")
        return 2

    # A program built with AddressSanitizer (build/asan) runs as the window suites run it in CI.
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    os.environ.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1:suppressions="
                          + os.path.join(ROOT, "tests", "sanitizers", "ubsan_window_suites.supp"))
    # Cores are written to the program's working folder (with the default core_pattern).
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
    # A stop request ends the soak through its clean-up like Ctrl+C.
    signal.signal(signal.SIGTERM, stop_requested)

    # A folder per seed: soaks with other seeds may run at the same time.
    run = SoakRun(f"seed-{seed}", program, os.path.abspath(options.artifacts),
                  os.path.abspath(options.archive_cache),
                  config=lambda r: {"default_install_path": r.games_dir, "installed_games": []})
    os.chdir(run.artifacts)
    soak = Soak(run, random.Random(seed), program, options.kinds)
    log(f"soak: seed {seed}, program {program}, "
        + (f"{options.duration / 60:.0f} min" if options.duration else "")
        + (f" at most {options.cycles} cycles" if options.cycles else ""))
    status, report = 0, None
    try:
        run.start()
        soak.started = time.monotonic()
        deadline = soak.started + options.duration if options.duration else None
        while ((options.cycles is None or soak.cycle < options.cycles)
               and (deadline is None or time.monotonic() < deadline)):
            soak.one_cycle()
    except Fault as fault:
        status, report = 1, soak.report(fault)
    except KeyboardInterrupt:
        log("soak: stopped")
    except Exception:  # noqa: BLE001 - the soak's own failure, after the program's checks
        traceback.print_exc()
        status = 2
        if run.driver is not None:
            try:
                soak.alive()
            except Fault as fault:
                status, report = 1, soak.report(fault)
    finally:
        if report:
            with open(os.path.join(run.artifacts, "report.txt"), "w") as out:
                out.write(report + "\n")
            print(report, flush=True)
        summarize(soak, seed, status, run.artifacts)
        log("soak: stopping the program, the driver, the services and the display")
        run.stop()
    return status


def summarize(soak, seed, status, artifacts):
    minutes = (time.monotonic() - soak.started) / 60
    outcome = {0: "no fault seen", 1: f"FAULT (report in {artifacts}/report.txt)"}
    print(f"soak: {soak.cycle} cycles in {minutes:.1f} min, seed {seed}; "
          + outcome.get(status, "the soak itself failed"))
    for kind in Soak.CYCLES:
        print(f"  {kind:15} {soak.done[kind]:4} done, {soak.troubles[kind]:3} went astray",
              flush=True)


if __name__ == "__main__":
    sys.exit(main())
