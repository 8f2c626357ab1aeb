"""brindlewave-direct and brindlewave-doctor against another machine over a
real link: a second network stack inside the VM (a network namespace joined
to the VM's own by a veth pair) with netem on the link. The VM has no network
card, so the link is private to it and nothing leaves it.

halyard-peer listens in the namespace on the link's address (--listen) under
a Wine server of its own, started there: Wine makes a process's sockets in its
server, so the server of the VM's own stack could not bind an address of the
namespace. The programs under test run in the VM's own stack, as on the panel
machine, and reach the peer only across the link."""
import json
import os
import re
import socket
import subprocess
import threading
import time

from direct_cases import RUN_BOUND_S, PeerScenario
from suite import Case, Group
from wine import ENV, Peer, Run, wait_all

# The benchmarking block (RFC 2544, 198.18.0.0/15), routed nowhere: not
# loopback, so the client treats it as another machine (5 s connect bound, no
# fallbacks).
LINK_NET = "198.18.0.%d"
# Nobody listens behind the dead link, nor needs to; a port for each program
# tells their connects apart.
DOCTOR_PORT = 5000
SIM_RUNNING_PORT = 5001
CONNECT_BOUND_MS = 5000     # the client's bound for a connect to another machine
# SimRunning over the dead link: the bound, a Wine process start (about 2 s
# while another one lives, more on a busy VM) and the teardown, with room; far
# below the 127 s of an unbounded connect on this kernel.
DEAD_LINK_RUN_S = 20
# How long the connect itself may stay unanswered: the bound, the 100 ms pause
# of a failed attempt's teardown before the socket is closed, and the watch's
# own steps on a busy VM.
PENDING_MIN_S = CONNECT_BOUND_MS / 1000.0 - 0.2
PENDING_MAX_S = CONNECT_BOUND_MS / 1000.0 + 2.0
NAMESPACE_PREFIX = "/root/.wine-link"


def _run(command):
    """Runs a setup command; its error text, or None."""
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        return "%s: exit %d: %s%s" % (" ".join(command), done.returncode, done.stdout, done.stderr)
    return None


class Link:
    """A veth pair from the VM's stack into namespace NAME, an address on each
    end, and the same netem on both ends (each direction gets it). The
    neighbours are entered for good: the link then carries the TCP/IP packets
    and nothing else, so a link that drops everything holds the SYNs, as a
    firewall that drops them does, instead of failing the neighbour lookup."""

    def __init__(self, name, index, netem):
        self.netns = "bw" + name
        self.outer = "bw%so" % name
        self.inner = "bw%si" % name
        self.outer_address = LINK_NET % (4 * index + 1)
        self.address = LINK_NET % (4 * index + 2)
        self.outer_mac = "02:00:00:00:%02x:01" % index
        self.inner_mac = "02:00:00:00:%02x:02" % index
        self.netem = netem
        self.users = 0
        self.error = None

    def acquire(self):
        """Brings the link up for its first user; the error text, or None."""
        self.users += 1
        if self.users == 1:
            self.error = self._up()
        return self.error

    def release(self):
        self.users -= 1
        if self.users == 0:
            # Removing the namespace removes the veth pair, both ends.
            _run(["ip", "netns", "del", self.netns])

    def _up(self):
        inside = ["ip", "netns", "exec", self.netns]
        steps = [
            ["modprobe", "sch_netem"],
            ["ip", "netns", "add", self.netns],
            ["ip", "link", "add", self.outer, "address", self.outer_mac, "type", "veth",
             "peer", "name", self.inner, "address", self.inner_mac],
            # No IPv6 on the link: its neighbour and router messages would
            # blur the counts of what netem passed and dropped.
            ["sh", "-c", "echo 1 >/proc/sys/net/ipv6/conf/%s/disable_ipv6" % self.outer],
            ["ip", "link", "set", self.inner, "netns", self.netns],
            inside + ["sh", "-c", "echo 1 >/proc/sys/net/ipv6/conf/%s/disable_ipv6" % self.inner],
            ["ip", "address", "add", self.outer_address + "/30", "dev", self.outer],
            ["ip", "link", "set", self.outer, "up"],
            inside + ["ip", "link", "set", "lo", "up"],
            inside + ["ip", "address", "add", self.address + "/30", "dev", self.inner],
            inside + ["ip", "link", "set", self.inner, "up"],
            ["ip", "neigh", "replace", self.address, "lladdr", self.inner_mac, "dev", self.outer, "nud", "permanent"],
            inside + ["ip", "neigh", "replace", self.outer_address, "lladdr", self.outer_mac, "dev", self.inner,
                      "nud", "permanent"],
            ["tc", "qdisc", "add", "dev", self.outer, "root", "netem"] + self.netem,
            inside + ["tc", "qdisc", "add", "dev", self.inner, "root", "netem"] + self.netem,
        ]
        for step in steps:
            error = _run(step)
            if error:
                return "setting up the link failed: " + error
        return None

    def counters(self):
        """(packets sent, packets dropped) by the netem of the VM's end."""
        shown = subprocess.run(["tc", "-s", "qdisc", "show", "dev", self.outer], capture_output=True, text=True)
        found = re.search(r"Sent \d+ bytes (\d+) pkt \(dropped (\d+)", shown.stdout)
        return (int(found.group(1)), int(found.group(2))) if found else (0, 0)

    def describe(self):
        return "%s (%s)" % (" ".join(self.netem), self.address)


class ConnectWatch(threading.Thread):
    """Watches this stack's TCP sockets for one in SYN-SENT to address:port:
    how long a connect waited for an answer, apart from the time the process
    took to start and end. The kernel lists every socket, Wine's too, in
    /proc/net/tcp (addresses as little-endian hex)."""

    def __init__(self, address, port):
        super().__init__(daemon=True)
        self.remote = "%s:%04X" % (socket.inet_aton(address)[::-1].hex().upper(), port)
        self.first = None
        self.last = None
        self.done = threading.Event()

    def _pending(self):
        with open("/proc/net/tcp") as f:
            rows = [line.split() for line in f.readlines()[1:]]
        return any(row[2] == self.remote and row[3] == "02" for row in rows)

    def run(self):
        while not self.done.wait(0.05):
            if self._pending():
                self.last = time.monotonic()
                self.first = self.first or self.last

    def stop(self):
        self.done.set()
        self.join()

    def pending_s(self):
        return None if self.first is None else self.last - self.first


def _namespace_prefix():
    """The VM's Wine prefix once more, for the Wine server of the namespace (a
    prefix has one server). Hard links: the VM's disk is thrown away after the
    run, and Wine replaces the registry files it saves rather than writing
    into them."""
    if not os.path.isdir(NAMESPACE_PREFIX):
        error = _run(["cp", "-al", ENV["WINEPREFIX"], NAMESPACE_PREFIX])
        if error:
            return None, error
    return NAMESPACE_PREFIX, None


def _stop_namespace_server():
    subprocess.run(["wineserver", "-k"], env=dict(ENV, WINEPREFIX=NAMESPACE_PREFIX), capture_output=True)


def _write_config(folder, address, port):
    with open(os.path.join(folder, "Halyard.cfg"), "w", newline="") as f:
        f.write("[Halyard]\r\nProtocol=IPv4\r\nAddress=%s\r\nPort=%d\r\n" % (address, port))


class LossyLink(PeerScenario):
    """A radio command to halyard-peer across a link with 150 ms of delay and
    5 % loss each way: every byte arrives, the client closes, exit 0."""

    def __init__(self, link):
        super().__init__("tcp4", "running")
        self.link = link
        self.commands = [c for c in self.commands if c.label == "radio"]
        self.name = "brindlewave-direct over a link, %s: radio command byte for byte, exit 0" % link.describe()

    def start(self, ctx):
        error = self.link.acquire()
        prefix, prefix_error = _namespace_prefix()
        if error or prefix_error:
            self.fail(error or prefix_error)
            return
        self.folder = ctx.scratch("link-lossy")
        args = ["--no-pipe", "--no-tcp6", "--listen", self.link.address, "--sim-state", "running",
                "--max-sessions", "1", "--timeout-ms", "300000"]
        self.peer = Peer(ctx.exe("halyard-peer.exe"), self.folder, args, env={"WINEPREFIX": prefix},
                         netns=self.link.netns)

    def launch(self, ctx):
        # The namespace's Wine server starts with this peer: as slow as the
        # first Wine process of a boot.
        listening = self.peer.wait_ready(240)
        if listening is None:
            self.fail("halyard-peer did not get ready in the namespace: " + self.peer.raw_log()
                      + self.peer.run.output())
            return
        if listening.get("tcp4_address") != self.link.address:
            self.fail("halyard-peer listens on %s, not on the link" % listening.get("tcp4_address"))
        _write_config(self.folder, self.link.address, listening["tcp4_port"])
        for i, command in enumerate(self.commands):
            self.runs.append(Run(ctx.exe(self.program), command.args, self.folder, name="run%d" % i))

    def finish(self):
        try:
            super().finish()
            if self.peer is not None:
                sent, _ = self.link.counters()
                if sent == 0:
                    self.fail("nothing went through the link's netem")
        finally:
            if self.peer is not None:
                self.peer.run.stop()
            _stop_namespace_server()
            self.link.release()


class DeadLinkCase(Case):
    """A program run against an address behind a link that drops every
    packet."""

    def __init__(self, link, label, port):
        super().__init__()
        self.link = link
        self.label = label
        self.port = port
        self.run = None

    def start(self, ctx):
        error = self.link.acquire()
        if error:
            self.fail(error)
            return
        self.folder = ctx.scratch(self.label)
        _write_config(self.folder, self.link.address, self.port)

    def finish(self):
        try:
            if self.run is not None:
                wait_all([self.run], RUN_BOUND_S)
                self.check()
                _, dropped = self.link.counters()
                if dropped == 0:
                    self.fail("the link's netem dropped nothing")
        finally:
            self.link.release()


class DeadLinkSimRunning(DeadLinkCase):
    """SimRunning gives up at the connect's bound for another machine and
    exits 0 (no connection)."""

    def __init__(self, link):
        super().__init__(link, "link-dead-simrunning", SIM_RUNNING_PORT)
        self.name = "brindlewave-direct SimRunning over a link, %s: exit 0 at the 5 s bound" % link.describe()
        self.watch = None

    def launch(self, ctx):
        self.watch = ConnectWatch(self.link.address, self.port)
        self.watch.start()
        self.run = Run(ctx.exe("brindlewave-direct.exe"), ["SimRunning"], self.folder, name="simrunning")

    def check(self):
        run = self.run
        self.watch.stop()
        pending = self.watch.pending_s()
        if run.exit_code != 0:
            self.fail("exit code %s, expected 0; output: %s" % (run.exit_code, run.output()))
        elif run.elapsed > DEAD_LINK_RUN_S:
            self.fail("took %.1f s, expected less than %d s" % (run.elapsed, DEAD_LINK_RUN_S))
        if pending is None:
            self.fail("no connect to %s:%d was seen waiting" % (self.link.address, self.port))
        elif not PENDING_MIN_S <= pending <= PENDING_MAX_S:
            self.fail("the connect waited %.2f s, expected the %d ms bound" % (pending, CONNECT_BOUND_MS))


class DeadLinkDoctor(DeadLinkCase):
    """The doctor names the time-out as such: no answer within the bound, a
    machine that is off or a firewall that drops, not "nothing listens"."""

    def __init__(self, link):
        super().__init__(link, "link-dead-doctor", DOCTOR_PORT)
        self.name = "brindlewave-doctor over a link, %s: no answer within 5000 ms" % link.describe()

    def launch(self, ctx):
        self.run = Run(ctx.exe("brindlewave-doctor.exe"), ["--json", "--no-probe"], self.folder, name="doctor")

    def check(self):
        if self.run.exit_code != 2:
            self.fail("exit code %s, expected 2: %s" % (self.run.exit_code, self.run.output()))
        report = next((json.loads(line) for line in self.run.output().splitlines() if line.startswith("{")), None)
        if report is None:
            self.fail("no JSON report in: " + self.run.output())
            return
        attempts = report["attempts"]
        target = "%s:%d" % (self.link.address, self.port)
        if [(a["transport"], a["target"], a["outcome"], a["error"]) for a in attempts] != [
                ("ipv4", target, "failed", 10060)]:
            self.fail("attempts: %s" % attempts)
            return
        if attempts[0]["message"] != "no answer within %d ms" % CONNECT_BOUND_MS:
            self.fail("message: %s" % attempts[0]["message"])
        # The attempt lasts the bound, plus the teardown of a failed attempt.
        if not CONNECT_BOUND_MS <= attempts[0]["ms"] < CONNECT_BOUND_MS + 2000:
            self.fail("the attempt took %s ms" % attempts[0]["ms"])
        wanted = "no answer within %d ms (a machine that is off, or a firewall that drops)" % CONNECT_BOUND_MS
        if not any(wanted in p["problem"] for p in report["problems"]):
            self.fail("problems: %s" % report["problems"])


def batches(ctx):
    lossy = Link("lossy", 0, ["delay", "150ms", "loss", "5%"])
    dead = Link("dead", 1, ["loss", "100%"])
    cases = [LossyLink(lossy), DeadLinkSimRunning(dead)]
    if ctx.has("brindlewave-doctor.exe"):
        cases.append(DeadLinkDoctor(dead))
    return [cases]


GROUP = Group("brindlewave-direct.exe", batches)
