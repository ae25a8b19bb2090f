#!/usr/bin/env python3
"""Runs one command under a private Xvfb with the window environment of window_suite.py.

usage: run_under_xvfb.py [NAME=VALUE...] COMMAND [ARG...]
The NAME=VALUE words before the command are added to its environment. Exits with the command's
exit code, or 77 (skipped) when Xvfb is not installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_suite import start_xvfb, window_env  # noqa: E402

SKIP = 77


def main():
    args = sys.argv[1:]
    extra = {}
    while args and "=" in args[0] and not args[0].startswith("/"):
        name, value = args.pop(0).split("=", 1)
        extra[name] = value
    if not args:
        print(__doc__)
        return 2
    if not shutil.which("Xvfb"):
        print("Xvfb is not installed")
        return SKIP
    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="vh-xvfb-") as home:
            env = window_env(display, HOME=home, XDG_RUNTIME_DIR=home,
                             XDG_CONFIG_HOME=os.path.join(home, ".config"),
                             XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                             XDG_CACHE_HOME=os.path.join(home, ".cache"), **extra)
            return subprocess.run(args, env=env, timeout=240).returncode
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
