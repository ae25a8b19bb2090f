"""A small W3C WebDriver client over urllib: just what the end-to-end tests use of
WebKitWebDriver (sessions, elements, clicks, scripts, reload). Pictures come from the X server
(xshot.py): the driver's screenshot command can wait forever for a paint of an idle page."""
import json
import os
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a6c3-ab7a9cf27a30"


class WebDriverError(Exception):
    def __init__(self, error, message):
        super().__init__(f"{error}: {message}")
        self.error = error


class Element:
    def __init__(self, session, element_id):
        self.session = session
        self.id = element_id

    def click(self):
        self.session.call("POST", f"/element/{self.id}/click", {})

    def as_argument(self):
        return {ELEMENT_KEY: self.id}


class Session:
    def __init__(self, driver_url, session_id, timeout):
        self.base = f"{driver_url}/session/{session_id}"
        self.timeout = timeout

    def call(self, method, path, body=None):
        return request(method, self.base + path, body, self.timeout)

    def find_all(self, xpath):
        found = self.call("POST", "/elements", {"using": "xpath", "value": xpath})
        # Older drivers name the reference differently: take the one member either way.
        return [Element(self, item.get(ELEMENT_KEY, next(iter(item.values())))) for item in found]

    def execute(self, script, *args):
        plain = [a.as_argument() if isinstance(a, Element) else a for a in args]
        return self.call("POST", "/execute/sync", {"script": script, "args": plain})

    def refresh(self):
        self.call("POST", "/refresh", {})

    def delete(self):
        try:
            request("DELETE", self.base, None, 30)
        except (WebDriverError, OSError):
            pass  # the program may have ended already


def request(method, url, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method,
                                 headers={"Content-Type": "application/json; charset=utf-8"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as answer:
            payload = json.loads(answer.read() or b"{}")
    except urllib.error.HTTPError as failure:
        raw = failure.read()
        try:
            value = json.loads(raw).get("value", {})
        except ValueError:
            value = {"error": str(failure.code), "message": raw[:300].decode(errors="replace")}
        raise WebDriverError(value.get("error", "unknown error"), value.get("message", "")) from None
    return payload.get("value")


class DriverStartError(Exception):
    pass


def listening_port(pid):
    """The IPv4 TCP port process `pid` listens on, or None while it listens on none."""
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[len("socket:["):-1])
    except OSError:
        return None
    try:
        with open("/proc/net/tcp") as rows:
            next(rows)
            for row in rows:
                fields = row.split()
                # local address "HEXIP:HEXPORT", state 0A is LISTEN, field 9 the inode
                if fields[3] == "0A" and fields[9] in inodes:
                    return int(fields[1].rsplit(":", 1)[1], 16)
    except OSError:
        pass
    return None


def start_driver(env, log_file, report=print, attempts=3, timeout=30):
    """Starts WebKitWebDriver on a port the system picks (--port=0) and reads that port from
    /proc: no suite running at the same time can take the port between its choice and its use.
    A start that fails is reported and tried again, `attempts` times in all; then
    DriverStartError. Returns (process, driver url)."""
    failures = []
    for attempt in range(1, attempts + 1):
        process = subprocess.Popen(["WebKitWebDriver", "--port=0"], env=env, stdout=log_file,
                                   stderr=log_file, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        port = None
        while port is None and process.poll() is None and time.monotonic() < deadline:
            port = listening_port(process.pid)
            if port is None:
                time.sleep(0.05)
        try:
            if port is None:
                code = process.poll()
                raise DriverStartError(f"it exited with code {code}" if code is not None
                                       else f"it listened on no port within {timeout} s")
            driver_url = f"http://127.0.0.1:{port}"
            wait_until_ready(driver_url, deadline)
            return process, driver_url
        except (DriverStartError, TimeoutError) as failure:
            failures.append(f"attempt {attempt}: {failure}")
            report(f"WebKitWebDriver did not start (attempt {attempt} of {attempts}): {failure}")
            process.kill()
            process.wait()
    raise DriverStartError("WebKitWebDriver did not start: " + "; ".join(failures))


def wait_until_ready(driver_url, deadline):
    while time.monotonic() < deadline:
        try:
            if request("GET", f"{driver_url}/status", timeout=2).get("ready"):
                return
        except (OSError, WebDriverError, ValueError):
            pass
        time.sleep(0.05)
    raise TimeoutError(f"WebKitWebDriver at {driver_url} did not become ready")


def new_session(driver_url, binary, args, timeout=120):
    capabilities = {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary,
                                                                   "args": list(args)}}}
    value = request("POST", f"{driver_url}/session", {"capabilities": capabilities}, timeout)
    return Session(driver_url, value["sessionId"], timeout=60)
