"""brindlewave-direct against the 32-bit halyard-peer over the default pipe,
IPv6 and IPv4, and with no simulator at all or one that never answers a
connect; its windowless twin brindlewave-directw against the peer over IPv4.
The command lines and what each must do are the lists of
tests/e2e/command_cases.json, which the GoogleTest programs run too."""
import os
import socket

import wire
from command_cases import case_list
from suite import Case, Group
from wine import Peer, Run, wait_all

RUN_BOUND_S = 90        # a run that takes longer has hung

FLIGHT = "C:\\Flights\\Over the bay.FLT"

TRANSPORT_FLAGS = {
    # Where the peer listens is the only place a run may go.
    "pipe": ["--no-tcp"],
    "tcp6": ["--no-pipe", "--no-tcp4"],
    "tcp4": ["--no-pipe", "--no-tcp6"],
}

# The lists of tests/e2e/command_cases.json run against a peer, each with the peer's answer to "sim" that the
# list names.
PEER_LISTS = ("running", "stopped", "silent")


def _open():
    return wire.open_message(1, "Brindlewave")


def _describe(stream):
    """"f0000001#1(296) f0000040#2(33)" for a failure text."""
    parts = []
    for message in stream:
        if len(message) < 16:
            parts.append("short(%d)" % len(message))
        else:
            parts.append("%08x#%d(%d)" % (int.from_bytes(message[8:12], "little"),
                                          int.from_bytes(message[12:16], "little"), len(message)))
    return " ".join(parts)


def _differences(seen, expected):
    """Each expected message that did not arrive, against the one received
    with the same header: where the bytes part."""
    received = [m for stream in seen for m in stream]
    lines = []
    for message in (m for stream in expected for m in stream):
        if message in received:
            continue
        twin = next((m for m in received if m[:16] == message[:16]), None)
        if twin is None:
            lines.append("not received: %s\n" % _describe([message]))
            continue
        at = next((i for i, (a, b) in enumerate(zip(twin, message)) if a != b), min(len(twin), len(message)))
        lines.append("%s differs from byte %d: received %s, expected %s\n" % (
            _describe([message]), at, twin[at:at + 8].hex(), message[at:at + 8].hex()))
    return "".join(lines)


class PeerScenario(Case):
    """One halyard-peer on one transport, answering "sim" as the list says,
    and the list's commands run against it at once; each run's messages must
    be exactly one session's."""

    def __init__(self, transport, list_name, program="brindlewave-direct.exe"):
        super().__init__()
        cases = case_list(list_name)
        self.transport = transport
        self.sim_state = cases.sim_state
        self.program = program
        self.commands = cases.commands
        self.name = "%s over %s, sim %s: %s" % (
            program[:-4], transport, self.sim_state, ", ".join(c.label for c in self.commands))
        self.peer = None
        self.runs = []

    def _connecting(self):
        """The commands that open a connection; one refused before it opens
        anything makes no session."""
        return [c for c in self.commands if c.messages]

    def start(self, ctx):
        self.folder = ctx.scratch("%s-%s" % (self.transport, self.sim_state))
        args = ["--sim-state", self.sim_state, "--max-sessions", str(len(self._connecting())),
                "--timeout-ms", "180000"] + TRANSPORT_FLAGS[self.transport]
        self.peer = Peer(ctx.exe("halyard-peer.exe"), self.folder, args)

    def launch(self, ctx):
        listening = self.peer.wait_ready(120)
        if listening is None:
            self.fail("halyard-peer did not get ready: " + self.peer.raw_log() + self.peer.run.output())
            return
        # The default pipe needs no configuration: the defaults lead there.
        if self.transport != "pipe":
            ipv6 = self.transport == "tcp6"
            config = "[Halyard]\r\nProtocol=%s\r\nAddress=%s\r\nPort=%d\r\n" % (
                "IPv6" if ipv6 else "IPv4", "::1" if ipv6 else "127.0.0.1",
                listening["tcp6_port" if ipv6 else "tcp4_port"])
            with open(os.path.join(self.folder, "Halyard.cfg"), "w", newline="") as f:
                f.write(config)
        for i, command in enumerate(self.commands):
            self.runs.append(Run(ctx.exe(self.program), command.args, self.folder, name="run%d" % i))

    def finish(self):
        if self.peer is None:
            return
        wait_all(self.runs, RUN_BOUND_S)
        for command, run in zip(self.commands, self.runs):
            where = "%s (%s)" % (command.label, run.describe())
            if run.exit_code is None:
                self.fail("%s: still running after %d s" % (where, RUN_BOUND_S))
            elif run.exit_code != command.exit_code:
                self.fail("%s: exit code %d, expected %d; output: %s"
                          % (where, run.exit_code, command.exit_code, run.output()))
            elif run.elapsed < command.at_least_s:
                self.fail("%s: ended after %.2f s, expected at least %.1f s"
                          % (where, run.elapsed, command.at_least_s))
            # command.at_most_s is the test build's to check: here a Wine
            # process start alone takes seconds under emulation, about all
            # that bound leaves.
        # Every run has ended, so has every session: the peer stops by itself.
        if self.peer.run.wait(30) != 0:
            self.fail("halyard-peer did not stop with 0 after the last session (%s)" % self.peer.run.exit_code)
            self.peer.run.stop()
        self._check_log()

    def _check_log(self):
        sessions = {}
        ends = {}
        for line in self.peer.lines():
            event = line.get("event")
            if event == "malformed":
                self.fail("malformed message: " + line.get("hex", ""))
            elif event == "message":
                if line.get("transport") != self.transport:
                    self.fail("a message came over %s" % line.get("transport"))
                sessions.setdefault(line["session"], []).append(bytes.fromhex(line["hex"]))
            elif event == "session_end":
                ends[line["session"]] = line.get("reason")
        # Which connection belongs to which run is not known: compare the
        # streams as a whole.
        seen = sorted(sessions.values())
        expected = sorted(c.messages for c in self._connecting())
        if seen != expected:
            self.fail("the peer recorded:\n  %s\nexpected:\n  %s\n%s%s" % (
                "\n  ".join(_describe(s) for s in seen), "\n  ".join(_describe(s) for s in expected),
                _differences(seen, expected), self.peer.raw_log()))
        # Each client closes its connection itself before it exits.
        for session, reason in sorted(ends.items()):
            if reason != "client_closed":
                self.fail("session %s ended with %s" % (session, reason))
        if len(ends) != len(self._connecting()):
            self.fail("%d sessions ended, expected %d" % (len(ends), len(self._connecting())))


def _unused_tcp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class NoSimulator(Case):
    """Nobody listens: every command of the list "without_simulator" exits
    as it says, with no configuration (default pipe and registered ports)
    and with one that names a loopback address where nobody listens."""

    def __init__(self, configured):
        super().__init__()
        self.configured = configured
        self.commands = case_list("without_simulator").commands
        self.name = "brindlewave-direct with no simulator%s: every command ends as it should" % (
            ", Halyard.cfg to 127.0.0.2" if configured else "")
        self.runs = []

    def launch(self, ctx):
        folder = ctx.scratch("none-configured" if self.configured else "none")
        if self.configured:
            with open(os.path.join(folder, "Halyard.cfg"), "w", newline="") as f:
                f.write("[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.2\r\nPort=%d\r\n" % _unused_tcp_port())
        for i, command in enumerate(self.commands):
            self.runs.append(Run(ctx.exe("brindlewave-direct.exe"), command.args, folder, name="run%d" % i))

    def finish(self):
        wait_all(self.runs, RUN_BOUND_S)
        for command, run in zip(self.commands, self.runs):
            if run.exit_code != command.exit_code:
                self.fail("%s: exit code %s, expected %d; output: %s" % (
                    run.describe(), run.exit_code, command.exit_code, run.output()))


class FullAcceptQueue(Case):
    """A loopback port whose listener never accepts and whose accept queue is
    full: the kernel drops every new SYN, as a filtering firewall would. Each
    command gives up on it after the connect's bound and exits 0, over IPv4
    and IPv6."""

    def __init__(self, family):
        super().__init__()
        self.family = family
        self.name = "brindlewave-direct against a full accept queue over %s: exits 0 within the bound" % (
            "IPv6" if family == socket.AF_INET6 else "IPv4")
        self.sockets = []
        self.runs = []

    def start(self, ctx):
        address = "::1" if self.family == socket.AF_INET6 else "127.0.0.1"
        listener = socket.socket(self.family, socket.SOCK_STREAM)
        listener.bind((address, 0))
        listener.listen(0)
        self.sockets.append(listener)
        port = listener.getsockname()[1]
        for _ in range(16):
            client = socket.socket(self.family, socket.SOCK_STREAM)
            client.settimeout(0.3)
            self.sockets.append(client)
            try:
                client.connect((address, port))
            except socket.timeout:
                break  # unanswered: the queue is full
        else:
            self.fail("every connect to the listener was answered: its queue never filled")
        self.folder = ctx.scratch("full-queue-%d" % self.family)
        with open(os.path.join(self.folder, "Halyard.cfg"), "w", newline="") as f:
            f.write("[Halyard]\r\nProtocol=%s\r\nAddress=%s\r\nPort=%d\r\n" % (
                "IPv6" if self.family == socket.AF_INET6 else "IPv4", address, port))

    def launch(self, ctx):
        for i, args in enumerate(FULL_QUEUE_COMMANDS):
            self.runs.append(Run(ctx.exe("brindlewave-direct.exe"), args, self.folder, name="run%d" % i))

    def finish(self):
        wait_all(self.runs, RUN_BOUND_S)
        for run in self.runs:
            if run.exit_code != 0:
                self.fail("%s: exit code %s, expected 0; output: %s" % (run.describe(), run.exit_code, run.output()))
            elif run.elapsed > FULL_QUEUE_BOUND_S:
                # The system's own SYN retries take 21 s and more.
                self.fail("%s: took %.1f s, expected less than %d s" % (run.describe(), run.elapsed,
                                                                       FULL_QUEUE_BOUND_S))
        for s in self.sockets:
            s.close()


FULL_QUEUE_COMMANDS = [["SimRunning"], ["com1", "11830", "118.30"]]
# A Wine process start in the VM (about 2 s) and the loopback bounds of the
# attempts, with room: well under the 21 s of an unbounded connect.
FULL_QUEUE_BOUND_S = 15

# A session over the default pipe: its input, its answers and the one
# connection's messages.
SESSION_INPUT = ('com1 11830 118.30\r\n'
                 'LoadFlight "%s"\r\n'
                 '\r\n'
                 'com1 12150 121.50\n'
                 'SimRunning\n'
                 'SimRunning\n'
                 'com1 1 2 3 4\n' % FLIGHT)
SESSION_ANSWERS = [
    '{"line":1,"command":"com1","sent":true,"code":0}',
    '{"line":2,"command":"LoadFlight","sent":true,"code":0}',
    '{"line":4,"command":"com1","sent":true,"code":0}',
    '{"line":5,"command":"SimRunning","sent":true,"code":2,"sim":"running"}',
    '{"line":6,"command":"SimRunning","sent":true,"code":2,"sim":"running"}',
    '{"line":7,"command":"com1","sent":false,"code":0,"error":"line refused: more than three words"}',
]


def session_messages():
    return [_open(),
            wire.event_name_message(wire.MAP_CLIENT_EVENT_TO_SIM_EVENT, 2, 1, "COM_RADIO_SET"),
            wire.transmit_message(3, 0, 1, 0x11830, 1, 0x10),
            wire.shown_text(4, "Tuning COM 1 to 118.30..."),
            wire.file_name_message(wire.FLIGHT_LOAD, 5, FLIGHT),
            wire.shown_text(6, "Loading flight " + FLIGHT + " ..."),
            wire.transmit_message(7, 0, 1, 0x12150, 1, 0x10),
            wire.shown_text(8, "Tuning COM 1 to 121.50..."),
            wire.event_name_message(wire.SUBSCRIBE_TO_SYSTEM_EVENT, 9, 0, "sim")]


class SessionScenario(Case):
    """brindlewave-direct --session with its input from a file: one
    connection for every command, each event mapped once, SimRunning
    subscribed once, a refused line, and the end of input closing it."""

    name = "brindlewave-direct --session over the pipe: one connection, answers line by line"

    def start(self, ctx):
        self.folder = ctx.scratch("session")
        self.peer = Peer(ctx.exe("halyard-peer.exe"), self.folder,
                         ["--sim-state", "running", "--max-sessions", "1", "--timeout-ms", "180000"]
                         + TRANSPORT_FLAGS["pipe"])
        self.run = None

    def launch(self, ctx):
        if self.peer.wait_ready(120) is None:
            self.fail("halyard-peer did not get ready: " + self.peer.raw_log() + self.peer.run.output())
            return
        input_path = os.path.join(self.folder, "commands.txt")
        with open(input_path, "w", newline="") as f:
            f.write(SESSION_INPUT)
        self.run = Run(ctx.exe("brindlewave-direct.exe"), ["--session"], self.folder, name="session",
                       stdin_path=input_path)

    def finish(self):
        if self.run is None:
            return
        if self.run.wait(RUN_BOUND_S) != 0:
            self.fail("session: exit code %s, expected 0" % self.run.exit_code)
        answers = self.run.output().splitlines()
        if answers != SESSION_ANSWERS:
            self.fail("answers:\n  %s\nexpected:\n  %s" % ("\n  ".join(answers), "\n  ".join(SESSION_ANSWERS)))
        if self.peer.run.wait(30) != 0:
            self.fail("halyard-peer did not stop with 0 after the session (%s)" % self.peer.run.exit_code)
            self.peer.run.stop()
        streams = {}
        ends = []
        for line in self.peer.lines():
            if line.get("event") == "message":
                streams.setdefault(line["session"], []).append(bytes.fromhex(line["hex"]))
            elif line.get("event") == "session_end":
                ends.append(line.get("reason"))
        seen = list(streams.values())
        expected = [session_messages()]
        if seen != expected:
            self.fail("the peer recorded:\n  %s\nexpected:\n  %s\n%s%s" % (
                "\n  ".join(_describe(s) for s in seen), _describe(expected[0]),
                _differences(seen, expected), self.peer.raw_log()))
        if ends != ["client_closed"]:
            self.fail("sessions ended: %s, expected one closed by the client" % ends)


def batches(ctx):
    # One peer at a time can own the default pipe; the TCP peers each have a
    # port of their own and run together. The runs with no simulator go one
    # folder at a time: each is a list's worth of Wine processes at once.
    return ([[PeerScenario("pipe", name)] for name in PEER_LISTS]
            + [[PeerScenario(t, name) for name in PEER_LISTS] for t in ("tcp6", "tcp4")]
            + [[PeerScenario("tcp4", "event")]]
            + [[NoSimulator(False)], [NoSimulator(True)]]
            + [[FullAcceptQueue(socket.AF_INET), FullAcceptQueue(socket.AF_INET6)]]
            + [[SessionScenario()]])


def windowless_batches(ctx):
    return [[PeerScenario("tcp4", name, "brindlewave-directw.exe") for name in PEER_LISTS + ("event",)]]


GROUP = Group("brindlewave-direct.exe", batches)
GROUP_W = Group("brindlewave-directw.exe", windowless_batches)
