"""brindlewave-direct --serve (the hub) against the 32-bit halyard-peer over
the default pipe: two clients over TCP (this machine's Python) and one over
the hub's named pipe (cmd.exe writing a line to it) share one connection;
the simulator sees every message once, in the order the hub carried the
lines out, each name mapped once."""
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


def batches(ctx):
    return [[HubScenario()]]


GROUP = Group("brindlewave-direct.exe", batches)
