"""The "watch" part of bench/bench.py: a session that hears the simulator.

Over a pipe and over IPv4, each against a halyard-peer of its own that plays
the system event "Tick" (its sent lines carry the system clock at the write,
sent_us):
- record -> watch line at the reader: median and p99 at 100 and at 1,000
  records a second (goal: median < 2 ms, p99 < 10 ms);
- 20,000 records a second for 10 s to a reading client: every record shown,
  and the session's resident memory after 1 s and at the end (goal: within
  1 MB);
- the simulator stopped and started: from its listener being ready again to
  the session's {"connection":"open"} (goal: < 1.5 s).
Not a test: it asserts nothing.
"""
import json
import os
import statistics
import subprocess
import threading
import time

WINE = "/usr/lib/wine/wine64"
TRANSPORTS = ("pipe", "tcp4")


def now_us():
    return time.time_ns() // 1000


def vm_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Peer:
    """A halyard-peer of the part's own, on one transport."""

    def __init__(self, bench, transport, args, tag):
        self.log = os.path.join(bench.work, "watch-%s-%s.jsonl" % (transport, tag))
        if os.path.exists(self.log):
            os.remove(self.log)
        self.pipe_name = "brindlewave-bench-watch-%d" % os.getpid()
        where = (["--pipe-name", self.pipe_name, "--no-tcp"] if transport == "pipe"
                 else ["--no-pipe", "--no-tcp6"])
        self.process = subprocess.Popen(
            [WINE, os.path.join(bench.bin_dir, "halyard-peer.exe")] + where + args +
            ["--timeout-ms", "600000", "--log", "Z:" + self.log.replace("/", "\\")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.ready_at = None
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if os.path.exists(self.log):
                with open(self.log) as f:
                    lines = [json.loads(text) for text in f if text.endswith("}\n")]
                if any(line.get("event") == "ready" for line in lines):
                    self.ready_at = time.monotonic()
                    self.tcp4_port = next(line for line in lines if line.get("event") == "listening").get("tcp4_port")
                    return
            time.sleep(0.005)
        raise SystemExit("bench: halyard-peer did not get ready")

    def config(self, transport):
        if transport == "pipe":
            return "[Halyard]\r\nProtocol=Pipe\r\nAddress=.\r\nPort=%s\r\n" % self.pipe_name
        return "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%s\r\n" % self.tcp4_port

    def sent_times(self):
        """data -> sent_us of every system event record the log shows."""
        times = {}
        with open(self.log) as f:
            for text in f:
                if '"reason":"system_event"' in text and text.endswith("}\n"):
                    line = json.loads(text)
                    times[line["data"]] = line["sent_us"]
        return times

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class Session:
    """brindlewave-direct --session whose lines are read on a thread as they
    come, each with the time it was read."""

    def __init__(self, bench, folder):
        # Buffered: a raw pipe's readline would read a byte at a time, and
        # the reader, not the session, would set the pace of a flood.
        self.process = subprocess.Popen([WINE, bench.direct, "--session"], cwd=folder, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = []  # (time read in µs of the system clock, monotonic s, parsed line)
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for text in self.process.stdout:
            line = json.loads(text)
            with self.changed:
                self.lines.append((now_us(), time.monotonic(), line))
                self.changed.notify_all()

    def write(self, text):
        self.process.stdin.write(text.encode())
        self.process.stdin.flush()

    def wait_for(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for entry in self.lines:
                    if predicate(entry[2]):
                        return entry
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def watch_lines(self):
        with self.changed:
            return [(us, line["data"]) for us, _, line in self.lines if "watch" in line]

    def end(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def percentile(values, fraction):
    v = sorted(values)
    return v[min(len(v) - 1, int(len(v) * fraction))]


def start_watching(bench, transport, peer_args, tag):
    peer = Peer(bench, transport, peer_args, tag)
    folder = os.path.join(bench.work, "watch-" + transport)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Halyard.cfg"), "w", newline="") as f:
        f.write(peer.config(transport))
    session = Session(bench, folder)
    session.write("Watch Tick\n")
    if session.wait_for(lambda line: line.get("command") == "Watch", 30) is None:
        raise SystemExit("bench: the session did not answer Watch")
    return peer, session, folder


def latency(bench, transport, every_ms, seconds):
    peer, session, _ = start_watching(bench, transport, ["--system-event", "Tick=0",
                                                         "--system-event-every", str(every_ms)], "latency")
    time.sleep(seconds)
    session.end()
    peer.stop()
    sent = peer.sent_times()
    waits = [(us - sent[data]) / 1000.0 for us, data in session.watch_lines() if data in sent]
    # The first second warms up (the connection, the first records).
    waits = waits[len(waits) // seconds:]
    print("record -> watch line at %4d records/s over %s, ms (goal: median < 2, p99 < 10)  median %6.2f  "
          "p99 %6.2f  max %6.2f  (%d lines)" % (1000 // every_ms, transport, statistics.median(waits),
                                                percentile(waits, 0.99), max(waits), len(waits)))


def flood(bench, transport):
    peer, session, _ = start_watching(bench, transport, ["--system-event", "Tick=0", "--system-event-every", "1",
                                                         "--system-event-batch", "20"], "flood")
    time.sleep(1)
    rss_start = vm_rss_kb(session.process.pid)
    time.sleep(10)
    rss_end = vm_rss_kb(session.process.pid)
    # Records still on their way when the simulator goes are lost with it:
    # every record sent up to a second before the stop must have been shown.
    stopped_us = now_us()
    peer.stop()
    time.sleep(1)
    sent = peer.sent_times()
    shown = {data for _, data in session.watch_lines()}
    session.end()
    due = [data for data, at in sent.items() if at < stopped_us - 1000000]
    missing = sum(1 for data in due if data not in shown)
    print("20,000 records/s for 10 s over %s: %d sent, %d of the %d sent up to 1 s before the stop not shown; "
          "resident MB after 1 s %.2f, at the end %.2f: %+.2f MB (goal: every record shown, within 1 MB)" % (
              transport, len(sent), missing, len(due), rss_start / 1024.0, rss_end / 1024.0,
              (rss_end - rss_start) / 1024.0))


def restart(bench, transport, runs):
    gaps = []
    peer, session, folder = start_watching(bench, transport, ["--system-event", "Tick=1"], "restart")
    for _ in range(runs):
        lost_before = _count(session, "lost")
        opened_before = _count(session, "open")
        peer.stop()
        _wait_count(session, "lost", lost_before + 1, 30)
        peer = Peer(bench, transport, ["--system-event", "Tick=1"], "restart")
        with open(os.path.join(folder, "Halyard.cfg"), "w", newline="") as f:
            f.write(peer.config(transport))
        opened = _wait_count(session, "open", opened_before + 1, 30)
        if opened is not None:
            gaps.append((opened - peer.ready_at) * 1000)
    session.end()
    peer.stop()
    print("simulator back -> {\"connection\":\"open\"} over %s, ms (goal: < 1500)  median %7.1f  max %7.1f  "
          "(%d of %d)" % (transport, statistics.median(gaps), max(gaps), len(gaps), runs) if gaps else
          "simulator back over %s: the session never opened again" % transport)


def _count(session, state):
    with session.changed:
        return sum(1 for _, _, line in session.lines if line.get("connection") == state)


def _wait_count(session, state, count, timeout):
    """The monotonic time the count-th {"connection":state} line was read."""
    deadline = time.monotonic() + timeout
    with session.changed:
        while True:
            seen = [at for _, at, line in session.lines if line.get("connection") == state]
            if len(seen) >= count:
                return seen[count - 1]
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            session.changed.wait(left)


def part_watch(bench):
    print("\n== a session that hears the simulator ==")
    for transport in TRANSPORTS:
        latency(bench, transport, 10, 5)
        latency(bench, transport, 1, 5)
    for transport in TRANSPORTS:
        flood(bench, transport)
    for transport in TRANSPORTS:
        restart(bench, transport, bench.runs)
