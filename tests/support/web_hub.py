"""A hub with its web listener under Wine, against a halyard-peer of its
own, for the web tests and the bench's "web" part.

The hub runs from a folder of its own: a copy of brindlewave-direct.exe with
a `panels` folder (the build's pages and whatever a test adds), and a
Halyard.cfg that points at the peer over IPv4. The peer's log shows every
message the hub sent it, as bytes.

Environment: BW_TEST_BIN (the test build's bin folder) and WINEPREFIX.
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

WINE = "/usr/lib/wine/wine64"
BIN = os.environ.get("BW_TEST_BIN", "")
START_S = 60


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


class Peer:
    """halyard-peer on 127.0.0.1 (IPv4 only), its log in the folder."""

    def __init__(self, folder, bin_dir=BIN):
        self.log = os.path.join(folder, "peer.jsonl")
        self.process = subprocess.Popen(
            [WINE, os.path.join(bin_dir, "halyard-peer.exe"), "--no-pipe", "--no-tcp6", "--sim-state", "running",
             "--timeout-ms", "600000", "--log", wine_path(self.log)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + START_S
        while time.monotonic() < deadline:
            lines = self.lines()
            if any(line.get("event") == "ready" for line in lines):
                self.port = next(line for line in lines if line.get("event") == "listening")["tcp4_port"]
                return
            time.sleep(0.05)
        raise RuntimeError("halyard-peer did not get ready")

    def lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(text) for text in f if text.endswith("}\n")]

    def messages(self):
        """Every message the peer received, as bytes, in order."""
        return [bytes.fromhex(line["hex"]) for line in self.lines() if line.get("event") == "message"]

    def wait_messages(self, count, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            seen = self.messages()
            if len(seen) >= count:
                return seen
            time.sleep(0.02)
        return self.messages()

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)


class WebHub:
    """brindlewave-direct --serve --web 0 with the given options, from a
    folder of its own, against a Peer. `files` adds panel files
    ({"name": bytes}); `links` adds symbolic links ({"name": target})."""

    def __init__(self, args=(), files=None, links=None, bin_dir=BIN):
        self.folder = tempfile.mkdtemp(prefix="bw-web-")
        self.peer = Peer(self.folder, bin_dir)
        self.program = os.path.join(self.folder, "brindlewave-direct.exe")
        shutil.copy(os.path.join(bin_dir, "brindlewave-direct.exe"), self.program)
        self.panels = os.path.join(self.folder, "panels")
        shutil.copytree(os.path.join(bin_dir, "panels"), self.panels)
        for name, content in (files or {}).items():
            path = os.path.join(self.panels, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        for name, target in (links or {}).items():
            os.symlink(target, os.path.join(self.panels, name))
        with open(os.path.join(self.folder, "Halyard.cfg"), "w", newline="") as f:
            f.write("[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%d\r\n" % self.peer.port)
        self.process = subprocess.Popen([WINE, self.program, "--serve", "--port", "0", "--no-pipe", "--web", "0"] +
                                        list(args), cwd=self.folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.log = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.ready = self.wait_log(lambda line: line.get("event") in ("web", "error"), START_S)
        if self.ready is None or self.ready.get("event") != "web":
            self.end()
            raise RuntimeError("the hub's web listener did not start: %r" % self.log)
        self.port = self.ready["port"]
        self.hub_port = next(line for line in self.log if line.get("event") == "listening")["port"]
        self.origin = "http://127.0.0.1:%d" % self.port

    def _read(self):
        for text in self.process.stderr:
            with self.changed:
                self.log.append(json.loads(text))
                self.changed.notify_all()

    def wait_log(self, predicate, timeout=20):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.log:
                    if predicate(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)
        self.process.stderr.close()
        self.peer.end()
        shutil.rmtree(self.folder, ignore_errors=True)


def http_request(port, head, host="127.0.0.1", source=None, timeout=15):
    """Sends `head` (the whole request, CRLFs included) and returns
    (status, headers dict with lower-case names, body bytes); status 0 when
    the connection closed without an answer."""
    with socket.create_connection((host, port), timeout=timeout,
                                  source_address=(source, 0) if source else None) as s:
        s.sendall(head if isinstance(head, bytes) else head.encode("latin-1"))
        data = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            data += chunk
            if b"\r\n\r\n" in data:
                top, _, rest = data.partition(b"\r\n\r\n")
                headers = parse_headers(top)
                length = int(headers.get("content-length", "0"))
                if head[:5] in ("HEAD ", b"HEAD ") or len(rest) >= length:
                    break
    if not data:
        return 0, {}, b""
    top, _, body = data.partition(b"\r\n\r\n")
    return int(top.split(b" ")[1]), parse_headers(top), body


def parse_headers(top):
    headers = {}
    for line in top.split(b"\r\n")[1:]:
        name, _, value = line.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    return headers


def get(port, path, host=None, extra="", method="GET", source=None, address="127.0.0.1"):
    host = host if host is not None else "%s:%d" % (address, port)
    host_line = "Host: %s\r\n" % host if host else ""
    return http_request(port, "%s %s HTTP/1.1\r\n%s%sConnection: close\r\n\r\n" % (method, path, host_line, extra),
                        host=address, source=source)


def upgrade_head(port, origin=None, host=None, extra="", path="/session"):
    host = host or "127.0.0.1:%d" % port
    return ("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n%s%s\r\n" %
            (path, host, "Origin: %s\r\n" % origin if origin else "", extra))
