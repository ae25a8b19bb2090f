#!/usr/bin/env python3
"""Runs the host test app under a private Xvfb and checks what its page reports.

usage: driver.py HOST_TEST_APP PAGE_FOLDER
The page runs the scenario itself (page/scenario.js) and reports one "RESULT {...}" line through
the app; then it closes its window, which must end the process with exit code 0.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_suite import start_xvfb, window_env  # noqa: E402

SKIP = 77
# Room for the 1400x850 window; the WebDriver suite uses the same screen.
SCREEN = "1920x1080x24"


def run_app(command, page, display, scale, timeout=150, **extra):
    """Runs `command` (the app, or a list that ends with it) on `page`."""
    # Any network use would fail: the page must come from memory alone.
    env = window_env(display, GDK_SCALE=str(scale), http_proxy="http://127.0.0.1:9",
                     https_proxy="http://127.0.0.1:9", **extra)
    command = command if isinstance(command, list) else [command]
    with tempfile.TemporaryDirectory() as home:
        env["HOME"] = home
        env["XDG_RUNTIME_DIR"] = home
        proc = subprocess.run(command + [page], env=env, capture_output=True, text=True,
                              timeout=timeout)
    return proc


def check_run(command, page, display, scale, timeout=150, **extra):
    proc = run_app(command, page, display, scale, timeout, **extra)
    failures = []
    lines = [l for l in proc.stdout.splitlines() if l.startswith("RESULT ")]
    if len(lines) != 1:
        failures.append(f"expected one RESULT line, got {len(lines)}")
        results = {}
    else:
        results = json.loads(lines[0][len("RESULT "):])
    for name, value in results.items():
        if name in ("window",):
            continue
        if value is not True:
            failures.append(f"{name}: {value}")
    windows = results.get("window", [])
    if len(windows) != 1:
        failures.append(f"expected exactly one window, got {windows}")
    else:
        w = windows[0]
        expect = {"title": "Host Test Window", "content_width": 1400, "content_height": 850,
                  "scale": scale, "native_width": 1400 * scale, "native_height": 850 * scale,
                  "has_icon": True}
        for key, value in expect.items():
            if w.get(key) != value:
                failures.append(f"window {key}: {w.get(key)!r}, expected {value!r}")
    if proc.returncode != 0:
        failures.append(f"exit code {proc.returncode}, expected 0 after the window closed")
    return failures, proc


def main():
    app, page = sys.argv[1], sys.argv[2]
    if not shutil.which("Xvfb"):
        print("Xvfb is not installed")
        return SKIP
    xvfb, display = start_xvfb(SCREEN)
    try:
        all_failures = []
        for scale in (1, 2):
            failures, proc = check_run(app, page, display, scale)
            print(f"scale {scale}: {'ok' if not failures else 'FAILED'}")
            if failures:
                for failure in failures:
                    print("  " + failure)
                print("--- stdout\n" + proc.stdout[-4000:])
                print("--- stderr\n" + proc.stderr[-4000:])
            all_failures += failures
        return 1 if all_failures else 0
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
