#!/usr/bin/env python3
"""Runs the plug-in test app under a private Xvfb beside the loopback fixture server.

usage: driver.py PLUGINS_TEST_APP PAGE_FOLDER FIXTURE_SERVER
The page calls the plug-ins through the real bridge and prints "CHECK <name> ok|<detail>" lines;
on "DIALOG_OPEN <name>" this driver presses Escape in the open dialog (for "alert" it then waits for
the dialog to go and leaves the file alert-closed in HOME, which the page waits for). A stand-in
xdg-open first on PATH records what the opener was given. The page ends the program
through process|exit with code 0, which must be its exit code.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_suite import (check_opened, fake_opener, missed_checks, run_page_app,  # noqa: E402
                          start_xvfb, verdict, window_env)

SKIP = 77
EXPECTED = ["app_version", "app_name", "app_bundle_type", "http_status", "http_body_whole", "http_end_marker",
            "http_other_host_refused", "path_join", "menu_unsupported", "window_inner_size",
            "window_found_by_label",
            "fs_mkdir_exists_stat", "fs_missing_file_error", "fs_read_dir", "opener_refuses_ftp",
            "opener_refuses_file", "alert_returns_at_once", "alert_dialog_closed",
            "confirm_dismissed_is_false", "links_page_stays"] + [
    f"{d}_{c}" for d in ("message", "ask", "open")
    for c in ("calls_answered_while_open", "closed_with_escape")] + [
    f"link_{c}" for c in ("ctrl_https", "blank_https", "shift_tel", "plain_mailto", "ctrl_ftp")]
# What the links the page script intercepts hand to xdg-open, as "<argument count>|<first>".
EXPECTED_OPENED = ["1|https://example.com/ctrl", "1|https://example.com/blank", "1|tel:+4912345"]
# alert and confirm carry no title of their own: they show the program's name.
PAGE_DIALOG_TITLE = "^Plugin Test$"


def press_escape(env, title):
    # Focus the dialog by its title, then press Escape; retried while the dialog maps.
    for _ in range(50):
        found = subprocess.run(["xdotool", "search", "--name", title], env=env,
                               capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], env=env,
                           capture_output=True, timeout=10)
            subprocess.run(["xdotool", "key", "Escape"], env=env, capture_output=True, timeout=10)
            return True
        time.sleep(0.2)
    return False


def wait_gone(env, title):
    for _ in range(50):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=env,
                               capture_output=True, text=True)
        if not found.stdout.split():
            return True
        time.sleep(0.2)
    return False


def main():
    app, page, fixture = sys.argv[1:4]
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print(f"{tool} is not installed")
            return SKIP
    xvfb, display = start_xvfb()
    workdir = tempfile.mkdtemp()
    server = subprocess.Popen([sys.executable, fixture, workdir], stdout=subprocess.PIPE, text=True)
    try:
        _, http_port, _, _ = server.stdout.readline().split()
        bin_folder, record = fake_opener(workdir)
        env = window_env(display, VH_FIXTURE_HTTP_PORT=http_port, HOME=workdir,
                         XDG_RUNTIME_DIR=workdir,
                         PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""))
        dialog_failures = []

        def answer_dialog(line):
            if not line.startswith("DIALOG_OPEN "):
                return
            name = line.split(" ", 1)[1]
            title = PAGE_DIALOG_TITLE if name in ("alert", "confirm") else "Plugin Test Dialog"
            if not press_escape(env, title):
                dialog_failures.append(f"no dialog window for {line}")
            elif name == "alert":
                if not wait_gone(env, title):
                    dialog_failures.append("the alert dialog stayed open after Escape")
                open(os.path.join(workdir, "alert-closed"), "w").close()

        code, checks, lines, stderr = run_page_app([app, page], env, on_line=answer_dialog)
        failures = dialog_failures + missed_checks(checks, EXPECTED)
        check_opened(record, EXPECTED_OPENED, failures)
        if code != 0:
            failures.append(f"exit code {code}, expected 0 from process|exit")
        return verdict(failures, lines, stderr)
    finally:
        server.terminate()
        server.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
