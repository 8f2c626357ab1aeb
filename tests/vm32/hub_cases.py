"""brindlewave-direct --serve (the hub) against the 32-bit halyard-peer over
the default pipe: two clients over TCP (this machine's Python) and one over
the hub's named pipe (cmd.exe writing a line to it) share one connection;
the simulator sees every message once, in the order the hub carried the
lines out, each name mapped once. And the same hub with --web: the
shipped page over HTTP and a line over a WebSocket (a plain socket)."""
import json
import socket
import time

import wire
from suite import Case, Group
from wine import Peer, Run

BOUND_S = 60
PIPE = "vm32-hub"


def hub_messages():
    return [wire.open_message(1, "Brindlewave"),
            wire.event_name_message(wire.MAP_CLIENT_EVENT_TO_SIM_EVENT, 2, 1, "COM_RADIO_SET"),
            wire.transmit_message(3, 0, 1, 0x11830, 1, 0x10),
            wire.shown_text(4, "Tuning COM 1 to 118.30..."),
            wire.event_name_message(wire.MAP_CLIENT_EVENT_TO_SIM_EVENT, 5, 11, "XPNDR_SET"),
            wire.transmit_message(6, 0, 11, 0x1200, 1, 0x10),
            wire.transmit_message(7, 0, 11, 0x1234, 1, 0x10),
            wire.event_name_message(wire.MAP_CLIENT_EVENT_TO_SIM_EVENT, 8, 5, "VOR1_SET"),
            wire.transmit_message(9, 0, 5, 270, 1, 0x10),
            wire.shown_text(10, "Course on VOR 1 will be set to 270"),
            wire.event_name_message(wire.SUBSCRIBE_TO_SYSTEM_EVENT, 11, 0, "sim")]


class LineSocket:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=BOUND_S)
        self.file = self.sock.makefile("rb")

    def send(self, line):
        self.sock.sendall(line.encode() + b"\n")
        return self.file.readline().decode().rstrip("\n")


class HubScenario(Case):
    name = "brindlewave-direct --serve: two TCP clients and a pipe client share one connection"

    def start(self, ctx):
        self.folder = ctx.scratch("hub")
        self.peer = Peer(ctx.exe("halyard-peer.exe"), self.folder,
                         ["--sim-state", "running", "--no-tcp", "--timeout-ms", "180000"])
        self.hub = None

    def launch(self, ctx):
        if self.peer.wait_ready(120) is None:
            self.fail("halyard-peer did not get ready: " + self.peer.raw_log() + self.peer.run.output())
            return
        self.hub = Run(ctx.exe("brindlewave-direct.exe"), ["--serve", "--port", "0", "--pipe", PIPE], self.folder,
                       name="hub")

    def _listening(self):
        deadline = time.monotonic() + BOUND_S
        while time.monotonic() < deadline:
            for line in self.hub.output().splitlines():
                if '"event":"listening"' in line:
                    return json.loads(line)
            time.sleep(0.2)
        return None

    def _wait_messages(self, count):
        deadline = time.monotonic() + BOUND_S
        while time.monotonic() < deadline:
            seen = [bytes.fromhex(line["hex"]) for line in self.peer.lines() if line.get("event") == "message"]
            if len(seen) >= count:
                return seen
            time.sleep(0.2)
        return seen

    def finish(self):
        if self.hub is None:
            return
        try:
            listening = self._listening()
            if listening is None:
                self.fail("the hub did not listen: " + self.hub.output())
                return
            a = LineSocket(listening["port"])
            b = LineSocket(listening["port"])
            answers = [a.send("com1 11830 118.30"), b.send("Event XPNDR_SET 0x1200"), a.send("Event XPNDR_SET 0x1234")]
            # The pipe client: cmd.exe writes one line to the hub's pipe and goes.
            Run("C:\\windows\\system32\\cmd.exe", ["/c", "echo vor1 270>\\\\.\\pipe\\" + PIPE], self.folder,
                name="pipe-client").wait(BOUND_S)
            self._wait_messages(10)
            answers.append(b.send("SimRunning"))
            expected = ['{"line":1,"command":"com1","sent":true,"code":0}',
                        '{"line":1,"command":"Event","sent":true,"code":0}',
                        '{"line":2,"command":"Event","sent":true,"code":0}',
                        '{"line":2,"command":"SimRunning","sent":true,"code":2,"sim":"running"}']
            if answers != expected:
                self.fail("answers:\n  %s\nexpected:\n  %s" % ("\n  ".join(answers), "\n  ".join(expected)))
            seen = self._wait_messages(11)
            if seen != hub_messages():
                self.fail("the peer recorded:\n  %s\nexpected:\n  %s\n%s" % (
                    "\n  ".join(m.hex() for m in seen), "\n  ".join(m.hex() for m in hub_messages()),
                    self.peer.raw_log()))
            sessions = {line["session"] for line in self.peer.lines() if line.get("event") == "message"}
            if len(sessions) != 1:
                self.fail("the hub opened %d connections, expected one" % len(sessions))
        finally:
            self.hub.stop()
            self.peer.run.stop()




class WebSocketLine:
    """A WebSocket over a plain socket (the VM's Python has no client
    library): the upgrade, one masked text message, one message back."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=BOUND_S)
        self.sock.sendall(("GET /session HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:%d\r\n\r\n" % (port, port)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            byte = self.sock.recv(1)
            if not byte:
                break
            head += byte
        self.status = head.split(b"\r\n")[0].decode(errors="replace")

    def _exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def send(self, line):
        payload = line.encode()
        mask = b"\x01\x02\x03\x04"
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(bytes([0x81, 0x80 | len(payload)]) + mask + masked)
        first = self._exactly(2)
        length = first[1] & 0x7F
        if length == 126:
            length = int.from_bytes(self._exactly(2), "big")
        return self._exactly(length).decode()


class WebScenario(HubScenario):
    name = "brindlewave-direct --serve --web: the shipped page and a WebSocket line"

    def launch(self, ctx):
        if self.peer.wait_ready(120) is None:
            self.fail("halyard-peer did not get ready: " + self.peer.raw_log() + self.peer.run.output())
            return
        self.hub = Run(ctx.exe("brindlewave-direct.exe"), ["--serve", "--port", "0", "--no-pipe", "--web", "0"],
                       self.folder, name="web-hub")

    def _web_port(self):
        deadline = time.monotonic() + BOUND_S
        while time.monotonic() < deadline:
            for line in self.hub.output().splitlines():
                if '"event":"web"' in line:
                    return json.loads(line)["port"]
            time.sleep(0.2)
        return None

    def finish(self):
        if self.hub is None:
            return
        try:
            port = self._web_port()
            if port is None:
                self.fail("the web listener did not start: " + self.hub.output())
                return
            page = socket.create_connection(("127.0.0.1", port), timeout=BOUND_S)
            page.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % port)
            answer = b""
            while True:
                chunk = page.recv(65536)
                if not chunk:
                    break
                answer += chunk
            page.close()
            if not answer.startswith(b"HTTP/1.1 200") or b"<title>Brindlewave panel</title>" not in answer:
                self.fail("GET / answered:\n" + answer[:400].decode(errors="replace"))
            ws = WebSocketLine(port)
            if ws.status != "HTTP/1.1 101 Switching Protocols":
                self.fail("the upgrade answered " + ws.status)
                return
            line = ws.send("com1 11830 118.30")
            if line != '{"line":1,"command":"com1","sent":true,"code":0}':
                self.fail("the WebSocket line answered " + line)
            seen = self._wait_messages(4)
            if seen != hub_messages()[:4]:
                self.fail("the peer recorded:\n  %s\nexpected:\n  %s\n%s" % (
                    "\n  ".join(m.hex() for m in seen), "\n  ".join(m.hex() for m in hub_messages()[:4]),
                    self.peer.raw_log()))
        finally:
            self.hub.stop()
            self.peer.run.stop()


def batches(ctx):
    # One after the other: both peers serve the default pipe.
    return [[HubScenario()], [WebScenario()]]


GROUP = Group("brindlewave-direct.exe", batches)
