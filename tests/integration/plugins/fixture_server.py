#!/usr/bin/env python3
"""Loopback HTTP and HTTPS fixture for the plug-in tests.

Usage: fixture_server.py WORKDIR
Makes a test certificate authority and a certificate for "localhost" in WORKDIR with openssl,
serves plain HTTP and HTTPS on two free loopback ports, and prints one line
"<pid> <http port> <https port> <ca file>" once both listen. Runs until it is stopped or
the process that started it ends.
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


def make_certificates(workdir):
    ca_key, ca_cert = os.path.join(workdir, "ca.key"), os.path.join(workdir, "ca.pem")
    key, csr, cert = (os.path.join(workdir, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(workdir, "server.ext")
    run = lambda *args: subprocess.run(args, check=True, capture_output=True)
    # P-256 keys: every test process makes its own pair, and an RSA pair costs ten times the CPU.
    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
    run("openssl", "req", "-x509", *ec, "-keyout", ca_key,
        "-out", ca_cert, "-days", "2", "-subj", "/CN=Varnholt plug-in test CA")
    run("openssl", "req", *ec, "-keyout", key, "-out", csr,
        "-subj", "/CN=localhost")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
        "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext)
    return ca_cert, cert, key


# A test that never cancels must not keep a held connection open forever.
HOLD_LIMIT = 120


def body_of(size):
    # Bytes that change with their offset, so a lost or repeated chunk shows.
    return bytes((i * 7 + i // 251) % 256 for i in range(size))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and status not in (204, 304):
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/hello":
            self.reply(200, b"hello world", [("Content-Type", "text/plain"), ("X-Fixture", "yes")])
        elif url.path == "/bytes":
            self.reply(200, body_of(int(query.get("n", "0"))))
        elif url.path == "/echo":
            length = int(self.headers.get("Content-Length", "0"))
            data = self.rfile.read(length) if length else b""
            text = "%s %s %s" % (self.command, self.headers.get("X-Test", "-"), data.decode())
            self.reply(200, text.encode())
        elif url.path == "/empty":
            self.reply(204)
        elif url.path == "/redirect":
            self.reply(302, headers=[("Location", query["to"])])
        elif url.path == "/held":
            # A body that never ends on its own: the head and its first bytes, then nothing until
            # the client goes away, so only a cancel can end the transfer.
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            try:
                self.wfile.write(b"x" * 1000)
                self.wfile.flush()
                self.connection.settimeout(HOLD_LIMIT)
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
            self.close_connection = True
        else:
            self.reply(404, b"not found")


def main():
    workdir = sys.argv[1]
    ca_cert, cert, key = make_certificates(workdir)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for server in (plain, secure):
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(os.getpid(), plain.server_address[1], secure.server_address[1], ca_cert, flush=True)
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    main()
