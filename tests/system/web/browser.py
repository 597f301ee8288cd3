"""A web server and headless Chromium for the rankings page's checks.

Server serves a directory on 127.0.0.1 (python3 -m http.server). Browser
runs one headless Chromium in a fresh profile inside a scratch directory the
caller owns, and drives it over its DevTools pipe (descriptors 3 and 4 of
--remote-debugging-pipe): each page opens in a tab of its own, at the window
size asked for, and is read once the page has settled. Every call has a
deadline, so a page or a browser that hangs fails the check instead of
stalling it.

Everything started here is stopped however the check ends: on leaving the
with block, and, for a kill that no handler sees, by the kernel (each child
dies with its parent, PR_SET_PDEATHSIG). Chromium's helpers live in its own
session; the whole group is killed while its leader is still unreaped, so
the group's id cannot have passed to anyone else.
"""

import base64
import ctypes
import fcntl
import json
import os
import select
import signal
import socket
import subprocess
import sys
import time

CALL_TIMEOUT = 20
SETTLE_TIMEOUT = 15
EXIT_TIMEOUT = 10


class BrowserError(RuntimeError):
    pass


def die_with_parent():
    """Run in each child before exec."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGKILL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """python3 -m http.server on DIR, stopped however the check ends."""

    def __init__(self, directory):
        self.directory = directory
        self.proc = None
        self.port = None

    def __enter__(self):
        for _ in range(5):  # the port may be taken between the look and the bind
            self.port = free_port()
            self.proc = subprocess.Popen(
                [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                 self.directory, str(self.port)],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                preexec_fn=die_with_parent)
            if self._wait_ready():
                return self
            self.stop()
        raise BrowserError("the web server did not start")

    def _wait_ready(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.proc.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        return False

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=5)
        self.proc = None

    def __exit__(self, *exc):
        self.stop()


def _exited_unreaped(pid, timeout):
    """Waits up to `timeout` seconds for child `pid` to exit, leaving it a
    zombie (WNOWAIT); True when it has exited."""
    deadline = time.monotonic() + timeout
    while True:
        if os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)


def _pipe():
    """A pipe whose ends are clear of descriptors 3 and 4, where Chromium
    looks for its copies of them."""
    ends = []
    for fd in os.pipe():
        ends.append(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10))
        os.close(fd)
    return tuple(ends)


class Browser:
    """One headless Chromium; its profile goes in `scratch`."""

    def __init__(self, binary, scratch):
        self.binary = binary
        self.profile = os.path.join(scratch, "profile")
        self.proc = None
        self._to = self._from = None
        self._buffer = b""
        self._id = 0

    def __enter__(self):
        os.mkdir(self.profile, 0o700)
        to_read, to_write = _pipe()
        from_read, from_write = _pipe()
        args = [self.binary, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + self.profile, "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")

        def child():
            die_with_parent()
            os.dup2(to_read, 3)  # inheritable, unlike the pipe's own ends
            os.dup2(from_write, 4)

        try:
            # Python opens its descriptors close-on-exec, the pipe's ends too:
            # Chromium gets 0 to 4, and nothing of this check's own.
            self.proc = subprocess.Popen(args + ["about:blank"], close_fds=False,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, start_new_session=True,
                                         preexec_fn=child)
        finally:
            os.close(to_read)
            os.close(from_write)
        self._to, self._from = to_write, from_read
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.proc is not None:
            try:
                self.call("Browser.close", timeout=5)
            except (BrowserError, OSError):
                pass
            pid = self.proc.pid
            _exited_unreaped(pid, EXIT_TIMEOUT)
            if pid > 1:
                try:
                    os.killpg(pid, signal.SIGKILL)  # its helpers, and itself if it hung
                except ProcessLookupError:
                    pass
            self.proc.wait(timeout=EXIT_TIMEOUT)
            self.proc = None
        for fd in (self._to, self._from):
            if fd is not None:
                os.close(fd)
        self._to = self._from = None

    def call(self, method, params=None, session=None, timeout=CALL_TIMEOUT):
        """Sends one DevTools command and returns its result; events that
        arrive in between are dropped."""
        self._id += 1
        message = {"id": self._id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._to, data):]
        deadline = time.monotonic() + timeout
        while True:
            reply = self._next(deadline, method)
            if reply.get("id") == self._id:
                if "error" in reply:
                    raise BrowserError("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})

    def _next(self, deadline, method):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from], [], [], left)[0]:
                raise BrowserError("chromium did not answer %s in time" % method)
            chunk = os.read(self._from, 1 << 16)
            if not chunk:
                raise BrowserError("chromium exited during %s" % method)
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def open(self, url, width, height, mobile=False):
        """A new tab at `width` x `height` CSS pixels, showing `url`."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget",
                            {"targetId": target, "flatten": True})["sessionId"]
        tab = Tab(self, target, session)
        tab.resize(width, height, mobile)
        result = self.call("Page.navigate", {"url": url}, session)
        if result.get("errorText"):
            raise BrowserError("%s: %s" % (url, result["errorText"]))
        return tab


class Tab:
    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session

    def call(self, method, params=None):
        return self.browser.call(method, params, self.session)

    def resize(self, width, height, mobile=False):
        """The window `width` x `height` CSS pixels, a phone's if `mobile`;
        a page already shown gets its resize event and is drawn again
        before this returns."""
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        self.waitfor("document.documentElement.clientWidth === %d" % width, "the resize")
        self.evaluate("new Promise((done) => requestAnimationFrame(() =>"
                      " requestAnimationFrame(done)))")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise BrowserError("the page's script failed: %s"
                               % result["exceptionDetails"].get("text", "?"))
        return result["result"].get("value")

    def waitfor(self, expression, what, timeout=SETTLE_TIMEOUT):
        """Polls until `expression` is true in the page."""
        deadline = time.monotonic() + timeout
        while not self.evaluate("Boolean(%s)" % expression):
            if time.monotonic() >= deadline:
                raise BrowserError("%s took longer than %d s" % (what, timeout))
            time.sleep(0.05)

    def html(self):
        return self.evaluate("document.documentElement.outerHTML")

    def choose_file(self, selector, path):
        """What a reader does with the file input at `selector`."""
        root = self.call("DOM.getDocument")["root"]["nodeId"]
        node = self.call("DOM.querySelector", {"nodeId": root, "selector": selector})["nodeId"]
        if not node:
            raise BrowserError("the page has no %s" % selector)
        self.call("DOM.setFileInputFiles", {"files": [path], "nodeId": node})

    def screenshot(self, path):
        """The whole page, down to the end of its body, into PNG file `path`."""
        width = self.evaluate("document.documentElement.clientWidth")
        height = self.evaluate("Math.ceil(document.body.getBoundingClientRect().bottom) + 8")
        shot = self.call("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    def close(self):
        self.browser.call("Target.closeTarget", {"targetId": self.target})
