#!/usr/bin/env python3
"""Runs the plug-in test app under a private Xvfb beside the loopback fixture server.

usage: driver.py PLUGINS_TEST_APP PAGE_FOLDER FIXTURE_SERVER
The page calls the plug-ins through the real bridge and prints "CHECK <name> ok|<detail>" lines;
on "DIALOG_OPEN <name>" this driver presses Escape in the open dialog. The page ends the program
through process|exit with code 0, which must be its exit code.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
EXPECTED = ["app_version", "app_name", "app_bundle_type", "http_status", "http_body_whole", "http_end_marker",
            "http_other_host_refused", "path_join", "menu_unsupported", "window_inner_size",
            "window_found_by_label",
            "fs_mkdir_exists_stat", "fs_missing_file_error", "fs_read_dir", "opener_refuses_ftp",
            "opener_refuses_file"] + [
    f"{d}_{c}" for d in ("message", "ask", "open")
    for c in ("calls_answered_while_open", "closed_with_escape")]


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = pipe.readline().strip()
    if not display:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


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
        env = dict(os.environ)
        env.update({"DISPLAY": display, "GDK_BACKEND": "x11", "GSETTINGS_BACKEND": "memory",
                    "NO_AT_BRIDGE": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
                    "GTK_USE_PORTAL": "0", "VH_FIXTURE_HTTP_PORT": http_port,
                    "HOME": workdir, "XDG_RUNTIME_DIR": workdir})
        env.pop("WAYLAND_DISPLAY", None)
        proc = subprocess.Popen([app, page], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        checks, failures, lines = {}, [], []
        for line in proc.stdout:
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith("CHECK "):
                _, name, verdict = line.split(" ", 2)
                checks[name] = verdict
            elif line.startswith("DIALOG_OPEN "):
                if not press_escape(env, "Plugin Test Dialog"):
                    failures.append(f"no dialog window for {line}")
        code = proc.wait(timeout=60)
        for name in EXPECTED:
            if checks.get(name) != "ok":
                failures.append(f"{name}: {checks.get(name, 'missing')}")
        for name, verdict in checks.items():
            if name not in EXPECTED and verdict != "ok":
                failures.append(f"{name}: {verdict}")
        if code != 0:
            failures.append(f"exit code {code}, expected 0 from process|exit")
        if failures:
            print("FAILED\n  " + "\n  ".join(failures))
            print("--- stdout\n" + "\n".join(lines)[-4000:])
            print("--- stderr\n" + proc.stderr.read()[-4000:])
            return 1
        print("ok\n" + "\n".join(lines))
        return 0
    finally:
        server.terminate()
        server.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
