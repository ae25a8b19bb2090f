#!/usr/bin/env python3
"""Runs the program test app under a private Xvfb with its own HOME and XDG_CONFIG_HOME.

usage: driver.py PROGRAM_TEST_APP PAGE_FOLDER
Before the start it makes the folders the page works on (a plain file, a folder tree with a link
out of it, the games folder), a game archive made by the real tar and zstd served by
`python3 -m http.server` on loopback, and a server that holds a long body for the cancel; it
writes what the page needs to know into fixture.json beside a copy of the page, and puts an
xdg-open that records its arguments first on PATH. The page prints "CHECK <name> ok|<detail>"
lines and ends the program through process|exit with code 0. Afterwards this driver checks what
the commands left on disk: config.json byte for byte, the kept file, the removed tree, the
unpacked game, the deleted archives and what xdg-open was given.
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from window_suite import (check_opened, fake_opener, missed_checks, run_page_app,  # noqa: E402
                          start_xvfb, verdict, window_env)

SKIP = 77
COMMAND_CHECKS = [
    "get_config_first_start_empty", "save_config_array_form", "save_config_answers_null",
    "get_config_round_trip", "save_config_null", "save_config_games_map", "save_config_missing",
    "refused_save_keeps_config", "deep_save_config", "deep_resources_close", "deep_event_emit",
    "get_active_downloads_empty_at_start", "cancel_unknown_id_null",
    "cancel_missing_id", "cancel_number_id", "cancel_bytes_payload", "delete_number_path",
    "delete_empty_path", "delete_blank_path", "delete_on_file", "delete_missing",
    "delete_tree_answers_null", "open_directory_games", "open_directory_option_like"] + [
    "not_found_" + n for n in ("nope", "other_case", "trailing_blank", "prefix", "same_length",
                               "length_19")]
ENGINE_CHECKS = [
    "download_missing_url", "extract_missing_zip_path", "download_404", "download_404_withdrawn", "download_answer",
    "download_progress_events", "download_entry_kept", "download_refused_while_kept",
    "extract_answer", "extract_progress_events", "active_downloads_empty_after_extract",
    "slow_download_listed", "cancel_running_download", "cancelled_download_answer"]

GAMES = "/home/zoé/Jeux 🎮"
CONFIG = {"default_install_path": GAMES,
          "installed_games": [{"uuid": "g-1", "path": GAMES + "/Mon_Jeu"},
                              {"uuid": "q\"b\\t\tc\u0001", "path": "/x"}]}
# What save_config must leave on disk for CONFIG: two-space indent, no newline at the end.
CONFIG_BYTES = ('{\n'
                '  "default_install_path": "/home/zoé/Jeux 🎮",\n'
                '  "installed_games": [\n'
                '    {\n'
                '      "uuid": "g-1",\n'
                '      "path": "/home/zoé/Jeux 🎮/Mon_Jeu"\n'
                '    },\n'
                '    {\n'
                '      "uuid": "q\\"b\\\\t\\tc\\u0001",\n'
                '      "path": "/x"\n'
                '    }\n'
                '  ]\n'
                '}').encode()

# The game's files: a large one so that the download comes in several chunks and the extraction
# reads the archive in several refills.
GAME_FILES = {"readme.txt": b"Bonne partie !\n",
              "data/level1.pak": os.urandom(600 * 1024),
              "données/é.txt": "élan 🎮\n".encode()}


def make_archive(workdir, served):
    """game.tar.zst from the real tar and zstd; returns its size and its entries as stored."""
    source = os.path.join(workdir, "source")
    for name, data in GAME_FILES.items():
        os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
        with open(os.path.join(source, name), "wb") as f:
            f.write(data)
    tar_path = os.path.join(workdir, "game.tar")
    subprocess.run(["tar", "-C", source, "-cf", tar_path, "readme.txt", "data", "données"],
                   check=True)
    entries = subprocess.run(["tar", "-tf", tar_path], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    archive = os.path.join(served, "game.tar.zst")
    subprocess.run(["zstd", "-q", "-3", tar_path, "-o", archive], check=True)
    return os.path.getsize(archive), entries


SLOW_SIZE = 64 * 1024 * 1024


class HeldHandler(http.server.BaseHTTPRequestHandler):
    """Announces SLOW_SIZE bytes, sends the first 16 KiB and then nothing until the client goes
    away: the download is under way for as long as the page needs, and only a cancel ends it."""

    # A page that never cancels must not keep the connection open forever.
    HOLD_LIMIT = 120

    def do_GET(self):  # noqa: N802 (the name the server calls)
        self.send_response(200)
        self.send_header("Content-Length", str(SLOW_SIZE))
        self.end_headers()
        try:
            self.wfile.write(b"z" * 16384)
            self.wfile.flush()
            self.connection.settimeout(self.HOLD_LIMIT)
            while self.connection.recv(1024):
                pass
        except OSError:
            pass

    def log_message(self, *args):
        pass


def start_held_server():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), HeldHandler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_http_server(folder):
    server = subprocess.Popen(
        [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
         folder], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    # "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
    words = server.stdout.readline().split()
    return server, int(words[words.index("port") + 1])


def check_disk(fx, xdg_config, failures):
    config_file = os.path.join(xdg_config, "varnholt-installer", "config.json")
    try:
        with open(config_file, "rb") as f:
            written = f.read()
        if written != CONFIG_BYTES:
            failures.append(f"config.json bytes: {written!r}")
    except OSError as e:
        failures.append(f"config.json: {e}")
    if not os.path.isfile(fx["plainFile"]):
        failures.append("delete_directory on a file removed the file")
    if os.path.lexists(fx["tree"]):
        failures.append("delete_directory left the tree")
    if not os.path.isfile(fx["outsideFile"]):
        failures.append("delete_directory followed the link out of the tree")
    if os.path.exists(fx["archivePath"]):
        failures.append("the archive is still there after the extraction")
    if os.path.exists(fx["slowPath"]):
        failures.append("the cancelled download left its file")
    if os.path.exists(fx["archivePath"] + ".again"):
        failures.append("the refused second download created its file")
    for name, data in GAME_FILES.items():
        path = os.path.join(fx["gameFolder"], name)
        try:
            with open(path, "rb") as f:
                if f.read() != data:
                    failures.append(f"{name}: other bytes than in the archive")
        except OSError as e:
            failures.append(f"{name}: {e}")


def main():
    app, page = sys.argv[1:3]
    for tool in ("Xvfb", "tar", "zstd"):
        if not shutil.which(tool):
            print(f"{tool} is not installed")
            return SKIP
    workdir = tempfile.mkdtemp(prefix="vh-program-")
    home = os.path.join(workdir, "home")
    xdg_config = os.path.join(workdir, "config é")
    served = os.path.join(workdir, "served")
    page_copy = os.path.join(workdir, "page")
    games = os.path.join(home, "Jeux 🎮")
    for folder in (home, served, games, os.path.join(home, "tree", "sub"),
                   os.path.join(home, "outside")):
        os.makedirs(folder)
    fx = {"home": home, "config": CONFIG,
          "plainFile": os.path.join(home, "plain-file.txt"),
          "tree": os.path.join(home, "tree"),
          "outsideFile": os.path.join(home, "outside", "keep.txt"),
          "archivePath": os.path.join(games, "game.tar.zst"),
          "gamesFolder": games, "gameFolder": os.path.join(games, "Mon_Jeu")}
    for path in (fx["plainFile"], fx["outsideFile"], os.path.join(home, "tree", "sub", "f.txt")):
        with open(path, "w") as f:
            f.write("keep\n")
    os.chmod(os.path.join(home, "tree", "sub", "f.txt"), 0o444)
    os.symlink(os.path.join(home, "outside"), os.path.join(home, "tree", "link"))
    fx["archiveSize"], fx["entries"] = make_archive(workdir, served)
    fx["archiveName"] = "game.tar.zst"
    shutil.copytree(page, page_copy)
    opener_folder, opened_record = fake_opener(workdir)

    xvfb, display = start_xvfb()
    server, port = start_http_server(served)
    fx["server"] = f"http://127.0.0.1:{port}"
    held = start_held_server()
    fx["slowUrl"] = f"http://127.0.0.1:{held.server_address[1]}/slow.tar.zst"
    fx["slowPath"], fx["slowSize"] = os.path.join(games, "slow.tar.zst"), SLOW_SIZE
    with open(os.path.join(page_copy, "fixture.json"), "w") as f:
        json.dump(fx, f, ensure_ascii=False)
    try:
        env = window_env(display, HOME=home, XDG_CONFIG_HOME=xdg_config, XDG_RUNTIME_DIR=workdir,
                         XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                         XDG_CACHE_HOME=os.path.join(home, ".cache"),
                         PATH=opener_folder + os.pathsep + os.environ.get("PATH", ""))
        for name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                     "ALL_PROXY"):
            env.pop(name, None)
        code, checks, lines, stderr = run_page_app([app, page_copy], env)
        failures = missed_checks(checks, COMMAND_CHECKS + ENGINE_CHECKS)
        if "DONE" not in lines:
            failures.append("the page did not finish")
        if code != 0:
            failures.append(f"exit code {code}, expected 0 from process|exit")
        check_disk(fx, xdg_config, failures)
        check_opened(opened_record, [f"1|{games}", "1|./--version"], failures)
        return verdict(failures, lines, stderr)
    finally:
        held.shutdown()
        server.terminate()
        server.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
