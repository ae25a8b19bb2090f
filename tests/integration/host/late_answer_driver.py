#!/usr/bin/env python3
"""Runs the host test app on the late-answer page and checks the program outlives it.

usage: late_answer_driver.py HOST_TEST_APP PAGE_FOLDER
The page (page_late_answer/) makes a call answered 12 s later, then leaves the window alone past
the time WebKit drops the script context the answer was read in. A reply made in a context
WebKit had dropped was read across two JavaScript machines, and WebKit freed the reply's text
with one while the other kept it: the program died on it when that context was dropped. Freed
memory is often still mapped, so the app runs under valgrind's memory checker when it is
installed, and any invalid access inside WebKit or JavaScriptCore fails the test.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from driver import SCREEN, SKIP, check_run, start_xvfb

# WebKit's own libraries: an error there is the program's fault, not the loader's or Mesa's.
WEBKIT_LIBRARIES = ("libjavascriptcoregtk", "libwebkit2gtk")


def webkit_memory_errors(log_text):
    """The memory checker's reports of invalid accesses made inside WebKit's libraries."""
    errors, record = [], None
    for line in log_text.splitlines():
        text = line.split("== ", 1)[1] if line.startswith("==") and "== " in line else ""
        if record is None:
            if text.startswith(("Invalid read", "Invalid write", "Invalid free")):
                record = [text]
            continue
        if text.strip():
            record.append(text)
            continue
        # The frame that made the access: the loader's and Mesa's own reports are not ours.
        where = next((l for l in record if l.lstrip().startswith("at ")), "")
        if any(lib in where for lib in WEBKIT_LIBRARIES):
            errors.append("\n".join(record))
        record = None
    return errors


def sanitized(app):
    """Whether the app carries a sanitizer of its own, which the memory checker cannot run."""
    with open(app, "rb") as f:
        binary = f.read()
    return b"__asan_init" in binary or b"__tsan_init" in binary


def main():
    app, page = sys.argv[1], sys.argv[2]
    if not shutil.which("Xvfb"):
        print("Xvfb is not installed")
        return SKIP
    memcheck = shutil.which("valgrind") if not sanitized(app) else None
    xvfb, display = start_xvfb(SCREEN)
    try:
        with tempfile.TemporaryDirectory() as work:
            log = os.path.join(work, "memcheck.log")
            command = [app]
            env_extra = {}
            if memcheck:
                # Only addressing errors matter here; the web process is not followed.
                command = [memcheck, "--tool=memcheck", "--undef-value-errors=no",
                           "--num-callers=40", f"--log-file={log}", app]
                env_extra["VH_SCENARIO_SECONDS"] = "360"
            else:
                print("no memory checker for this app: the run is checked without it")
            failures, proc = check_run(command, page, display, 1, timeout=420, **env_extra)
            if memcheck and os.path.exists(log):
                with open(log) as f:
                    errors = webkit_memory_errors(f.read())
                failures += [f"invalid memory access in WebKit:\n{e}" for e in errors]
    finally:
        xvfb.terminate()
        xvfb.wait()
    if failures:
        print("FAILED")
        for failure in failures:
            print("  " + failure)
        print("--- stdout\n" + proc.stdout[-4000:])
        print("--- stderr\n" + proc.stderr[-4000:])
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
