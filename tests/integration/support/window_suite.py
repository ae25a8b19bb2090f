"""A private Xvfb and the environment a WebKitGTK window needs under it."""
import os
import subprocess
import time


def start_xvfb(screen="1600x1000x24"):
    """Starts Xvfb on a free display; returns the process and the display name (":N")."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = pipe.readline().strip()
    if not display:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


def window_env(display, **extra):
    """The current environment on `display`, quiet and without portals or Wayland."""
    env = dict(os.environ)
    env.update({"DISPLAY": display, "GDK_BACKEND": "x11", "GSETTINGS_BACKEND": "memory",
                "NO_AT_BRIDGE": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "GTK_USE_PORTAL": "0"})
    env.pop("WAYLAND_DISPLAY", None)
    env.update(extra)
    return env


def run_page_app(command, env, timeout=60, on_line=None):
    """Runs a test app whose page reports "CHECK <name> ok|<detail>" lines on standard output.

    `on_line`, if given, sees every other line as it arrives (e.g. to answer a dialog).
    Returns the exit code, the verdicts by check name, every line and the standard error."""
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    checks, lines = {}, []
    for line in proc.stdout:
        line = line.rstrip("\n")
        lines.append(line)
        if line.startswith("CHECK "):
            _, name, verdict = line.split(" ", 2)
            checks[name] = verdict
        elif on_line is not None:
            on_line(line)
    code = proc.wait(timeout=timeout)
    return code, checks, lines, proc.stderr.read()


def missed_checks(checks, expected):
    """An expected check that did not pass, or any other that failed, as "<name>: <verdict>"."""
    failures = [f"{n}: {checks.get(n, 'missing')}" for n in expected if checks.get(n) != "ok"]
    failures += [f"{n}: {v}" for n, v in checks.items() if n not in expected and v != "ok"]
    return failures


def verdict(failures, lines, stderr):
    """Prints the outcome for ctest and returns the exit status."""
    if failures:
        print("FAILED\n  " + "\n  ".join(failures))
        print("--- stdout\n" + "\n".join(lines)[-6000:])
        print("--- stderr\n" + stderr[-4000:])
        return 1
    print("ok\n" + "\n".join(lines))
    return 0


def fake_opener(workdir):
    """A folder holding an xdg-open that records its arguments; returns it and the record."""
    folder = os.path.join(workdir, "bin")
    record = os.path.join(workdir, "opened.txt")
    os.makedirs(folder)
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '{record}'\n")
    os.chmod(script, 0o755)
    return folder, record


def check_opened(record, expected, failures):
    """The opener runs detached: its record may come a moment after the program has ended."""
    lines = []
    for _ in range(50):
        if os.path.exists(record):
            with open(record) as f:
                lines = sorted(f.read().splitlines())
            if len(lines) >= len(expected):
                break
        time.sleep(0.1)
    if lines != sorted(expected):
        failures.append(f"xdg-open was given {lines}, expected {sorted(expected)}")
