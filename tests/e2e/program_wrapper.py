#!/usr/bin/env python3
"""What WebKitWebDriver starts in place of the program: runs the program with the same arguments
and environment, keeps its output in a log, and records its process id and exit code, which the
driver itself does not report. The program dies with this wrapper, so that no test leaves one.

Reads E2E_PROGRAM, E2E_PROGRAM_LOG, E2E_PROGRAM_PID_FILE, E2E_PROGRAM_EXIT_FILE and
E2E_PROGRAM_ARGS_FILE from the environment.
"""
import ctypes
import json
import os
import signal
import subprocess
import sys

PR_SET_PDEATHSIG = 1


def die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def write(path, text):
    partial = path + ".partial"
    with open(partial, "w") as out:
        out.write(text)
    os.replace(partial, path)


def main():
    args = sys.argv[1:]
    write(os.environ["E2E_PROGRAM_ARGS_FILE"], json.dumps(args))
    with open(os.environ["E2E_PROGRAM_LOG"], "ab") as log:
        program = subprocess.Popen([os.environ["E2E_PROGRAM"], *args], stdout=log, stderr=log,
                                   stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
    write(os.environ["E2E_PROGRAM_PID_FILE"], str(program.pid))
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, _: program.send_signal(number))
    code = program.wait()
    write(os.environ["E2E_PROGRAM_EXIT_FILE"], str(code))
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main())
