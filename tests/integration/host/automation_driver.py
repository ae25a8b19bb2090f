#!/usr/bin/env python3
"""Drives the host test app through WebKitWebDriver (test builds only).

usage: automation_driver.py HOST_TEST_APP PAGE_FOLDER
Checks that a WebDriver session takes the program's own main webview: the page shown is the
program's, a script can call the bridge, and a click reaches the page.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from driver import SCREEN, SKIP, start_xvfb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from webdriver import start_driver  # noqa: E402


def request(base, method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=60) as answer:
            return json.loads(answer.read() or b"null")["value"]
    except urllib.error.HTTPError as error:
        raise RuntimeError(f"{method} {path}: {error.code} {error.read()[:300]!r}") from None


def main():
    app, page = sys.argv[1], sys.argv[2]
    if not shutil.which("Xvfb") or not shutil.which("WebKitWebDriver"):
        print("Xvfb or WebKitWebDriver is not installed")
        return SKIP
    xvfb, display = start_xvfb(SCREEN)
    home = tempfile.TemporaryDirectory()
    env = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11", GSETTINGS_BACKEND="memory",
               NO_AT_BRIDGE="1", HOME=home.name, XDG_RUNTIME_DIR=home.name)
    env.pop("WAYLAND_DISPLAY", None)
    failures = []
    webdriver = None
    try:
        webdriver, base = start_driver(env, subprocess.DEVNULL)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": app, "args": ["--automation", page]}}}}
        session = request(base, "POST", "/session", caps)["sessionId"]
        url = ""
        deadline = time.monotonic() + 60  # the page may still be loading on a busy machine
        while time.monotonic() < deadline:
            url = request(base, "GET", f"/session/{session}/url")
            if url.startswith("varnholt://localhost/"):
                break
            time.sleep(0.1)
        if url != "varnholt://localhost/index.html":
            failures.append(f"url {url!r}")
        title = request(base, "GET", f"/session/{session}/title")
        if title != "automation-page":
            failures.append(f"title {title!r}")
        windows = request(base, "POST", f"/session/{session}/execute/async", {
            "script": "const done = arguments[arguments.length - 1];"
                      "window.__VH_INTERNALS__.invoke('window_report', {}).then(done, done);",
            "args": []})
        if not (isinstance(windows, list) and len(windows) == 1 and
                windows[0].get("title") == "Host Test Window"):
            failures.append(f"window report {windows!r}")
        button = request(base, "POST", f"/session/{session}/element",
                         {"using": "css selector", "value": "#ping"})
        element = next(iter(button.values()))
        request(base, "POST", f"/session/{session}/element/{element}/click", {})
        text = request(base, "GET", f"/session/{session}/element/{element}/text")
        if text != "pressed":
            failures.append(f"button text after click {text!r}")
        request(base, "DELETE", f"/session/{session}")
    except Exception as error:  # a failed step is a failed test, with its reason
        failures.append(f"{type(error).__name__}: {error}")
    finally:
        if webdriver is not None:
            webdriver.terminate()
            webdriver.wait()
        xvfb.terminate()
        xvfb.wait()
        home.cleanup()
    for failure in failures:
        print(failure)
    print("ok" if not failures else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
