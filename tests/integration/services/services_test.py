#!/usr/bin/env python3
"""Checks the local fixture services with real clients: curl (through the test authority and
the same host-to-port map the program uses), tar with zstd, and minisign."""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "services"))
import games as game_defs  # noqa: E402

OPTIONS = None


def curl(url, *extra, connect_to=None, ca=None, output=None):
    args = ["curl", "-sS", "--max-time", "60", "-o", output or os.devnull, "-w",
            "%{http_code} %{size_download} %{header_json}", url, *extra]
    for entry in (connect_to or "").split(","):
        if entry:
            args += ["--connect-to", entry]
    if ca:
        args += ["--cacert", ca]
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        return done.returncode, None, None, done.stderr.strip()
    status, size, headers = done.stdout.split(" ", 2)
    return 0, int(status), int(size), {k.lower(): v for k, v in json.loads(headers).items()}


class ServicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vh-services-test-")
        keys = os.path.join(cls.tmp, "keys")
        os.makedirs(keys)
        cls.pub = os.path.join(keys, "update.pub")
        secret = os.path.join(keys, "update.key")
        subprocess.run(["minisign", "-G", "-W", "-p", cls.pub, "-s", secret], check=True,
                       capture_output=True)
        cls.process = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tests", "fixtures", "services", "services.py"),
             "--state", os.path.join(cls.tmp, "state"), "--archive-cache", OPTIONS.archive_cache,
             "--update", "offer", "--minisign-secret", secret, "--no-pace"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        cls.info = json.loads(cls.process.stdout.readline())
        cls.map = cls.info["connect_to"]
        cls.ca = cls.info["ca_file"]

    @classmethod
    def tearDownClass(cls):
        cls.process.terminate()
        cls.process.wait(10)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def get_json(self, url):
        path = os.path.join(self.tmp, "answer.json")
        code, status, _, _ = curl(url, connect_to=self.map, ca=self.ca, output=path)
        self.assertEqual(code, 0)
        with open(path, "rb") as f:
            return status, (json.loads(f.read() or b"null"))

    def control(self, mode):
        urllib.request.urlopen(f"{self.info['control']}/update?mode={mode}", timeout=10).read()

    def test_catalogue_lists_every_game_with_reachable_pictures(self):
        status, games = self.get_json("http://localhost:18473/api?action=getGames")
        self.assertEqual(status, 200)
        self.assertEqual([g["uuid"] for g in games], [g.uuid for g in game_defs.E2E_GAMES])
        for game in games:
            self.assertEqual(set(game), {"uuid", "name", "imageUrl", "downloadUrl"})
            code, status, _, headers = curl(game["imageUrl"])
            self.assertEqual((code, status), (0, 200))
            self.assertTrue(headers["content-type"][0].startswith("image/svg+xml"))

    def test_public_links_resolve_to_the_archive_host_or_to_pcloud_errors(self):
        for game in [g for g in game_defs.E2E_GAMES if g.pcloud]:
            with self.subTest(game.slug):
                status, answer = self.get_json(game.download_url("api.pcloud.test"))
                self.assertEqual(status, 200)
                if game.pcloud_resolves:
                    self.assertEqual(answer["hosts"][0], game.host)
                    self.assertEqual(answer["path"], game.archive_path_on_host)
                else:
                    self.assertNotIn("hosts", answer)
                    self.assertEqual(answer["result"], 7001)

    def test_archives_unpack_with_tar_and_zstd_and_fail_as_planned(self):
        for game in game_defs.E2E_GAMES:
            with self.subTest(game.slug):
                url = f"https://{game.host}{game.archive_path_on_host}"
                archive = os.path.join(self.tmp, game.archive_name)
                code, status, size, headers = curl(url, connect_to=self.map, ca=self.ca,
                                                   output=archive)
                if game.failure == "404":
                    self.assertEqual((code, status), (0, 404))
                    continue
                if game.failure == "cut":
                    self.assertEqual(code, 18, "a cut-off body is a partial transfer for curl")
                    continue
                self.assertEqual((code, status), (0, 200))
                self.assertEqual("transfer-encoding" in headers, game.chunked)
                self.assertEqual("content-length" in headers, not game.chunked)
                folder = os.path.join(self.tmp, "unpacked", game.slug)
                os.makedirs(folder)
                subprocess.run(["tar", "--zstd", "-xf", archive, "-C", folder], check=True)
                found = sorted(os.path.relpath(os.path.join(b, n), folder)
                               for b, _, names in os.walk(folder) for n in names)
                self.assertEqual(found, game_defs.expected_files(game))
                shutil.rmtree(folder)
                os.unlink(archive)

    def test_tls_needs_the_test_authority(self):
        code, _, _, error = curl("https://varnholt.test/api/?action=getUpdate",
                                 connect_to=self.map)
        self.assertNotEqual(code, 0, "the system's authorities must not trust the test leaf")
        self.assertIn("certificate", error.lower())

    def test_update_offer_verifies_with_minisign_and_holds_a_script_installer(self):
        self.control("offer")
        status, manifest = self.get_json("https://varnholt.test/api/?action=getUpdate")
        self.assertEqual(status, 200)
        entry = manifest["platforms"]["linux-x86_64"]
        package = os.path.join(self.tmp, "update.zip")
        code, status, _, _ = curl(entry["url"], connect_to=self.map, ca=self.ca, output=package)
        self.assertEqual((code, status), (0, 200))
        signature = os.path.join(self.tmp, "update.zip.minisig")
        with open(signature, "wb") as out:
            out.write(base64.b64decode(entry["signature"]))
        subprocess.run(["minisign", "-V", "-q", "-p", self.pub, "-m", package, "-x", signature],
                       check=True)
        with zipfile.ZipFile(package) as archive:
            installers = [n for n in archive.namelist() if n.endswith(".exe")]
            self.assertEqual(len(installers), 1)
            self.assertTrue(archive.read(installers[0]).startswith(b"#!"))

    def test_update_modes_switch_at_run_time(self):
        for mode, expected in (("none", 204), ("error", 500), ("offer", 200)):
            with self.subTest(mode):
                self.control(mode)
                code, status, _, _ = curl("https://varnholt.test/api/?action=getUpdate",
                                          connect_to=self.map, ca=self.ca)
                self.assertEqual((code, status), (0, expected))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--archive-cache", default=os.path.join(ROOT, "build", "e2e-archives"))
    OPTIONS, rest = parser.parse_known_args()
    missing = [t for t in ("curl", "openssl", "minisign", "tar", "zstd") if not shutil.which(t)]
    if missing:
        print(f"SKIP: missing {missing}")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
