#!/usr/bin/env python3
"""Figures of brindlewave-direct against the stand-in simulator halyard-peer.

bench/bench.sh builds the programs, starts halyard-peer over a pipe of its
own and IPv4 (loopback only), writes a Halyard.cfg for each into the work
folder and runs this with the parts to measure. Each part prints its own
figures; PARTS below is the one place that names them and their order, and
GROUPS the names BENCH_PARTS also takes. A new part is a function of the
Bench and a line in PARTS.

Parts:
  start      the cost of starting and ending any process under Wine here (a
             run with no command word, which exits at once), to read the
             figures against;
  no-simulator
             nothing to connect to (a folder without Halyard.cfg, no
             registered ports, nothing on the default pipe: the peer serves
             a pipe of its own name), so every Open fails after its four
             attempts: "SimRunning" start to exit, taking turns with a
             process that exits at once, and what it costs beyond that
             empty start (goal: at most 20 ms, median); and one session's
             answer time for a radio command, from the line written to its
             answer read (goal: at most 20 ms, median), each command opening
             afresh;
  commands   over the pipe and over IPv4:
             - a radio command (com1 1830 118.30): the whole run, and the time
               above the front end's 5000 ms wait and the close's 100 ms
               pause; the time from the peer seeing the connection end to the
               process being gone;
             - the close itself, timed inside a small program (close_timing)
               that does what the radio command does and times the close's
               100 ms pause apart: the close beyond its pause (goal: median
               under 2 ms), and whether it polled (any sleep besides its pause
               would be a polling step; the close waits for its channel object
               on a condition);
             - "SimRunning" answered at once: start to exit;
  event      "Event COM_RADIO_SET 0x11830", one per process, over the pipe
             and over IPv4: start to exit, taking turns with a process that
             exits at once (no command word), and what the run costs above
             that empty start and the close's 100 ms pause (goal: at most
             15 ms, median); whether the peer got each event;
  session    one session (brindlewave-direct --session) over the pipe and over
             IPv4: radio commands per second through it (goal: at least
             1,000), the time from a line written to its message logged by the
             peer (goal: median under 5 ms), and the session's peak resident
             memory after 1,000 and after SESSION_COMMANDS commands (goal:
             within 1 MB of each other);
  event-session
             one session over the pipe and over IPv4: "Event COM_RADIO_SET
             0x11830" lines per second through it (goal: at least 1,000), and
             whether the peer got every event, with the name mapped once;
  flood      peak resident memory of "LoadFlight x" over IPv4 while a loopback
             peer floods it with 48 MB of 4-byte and of 24-byte records,
             against the same run with no flood (nobody dispatches during the
             front end's wait);
  throughput records and MB per second through Halyard_CallDispatch against a
             plain read loop of the same bytes on the same pipe
             (dispatch_throughput), in 64 KiB reads (information, with no
             goal) and in 2 KiB reads; the dispatching caller sleeps on its
             notify event while nothing is queued, as a caller does, or spins
             ("dispatch-spin", which takes a core).
  watch      a session that hears the simulator (bench/bench_watch.py):
             record -> watch line, a flood of 20,000 records a second, and
             the simulator stopped and started.
  hub        one hub (brindlewave-direct --serve) over IPv4 to the peer, its
             clients this machine's Python over TCP: 16 clients each sending
             "Event" lines as fast as they are answered: commands a second in
             all (goal >= 2,500) and line -> simulator (the peer's log line)
             p50/p99 (goal p99 < 10 ms); the same with a 17th client that
             sends and never reads (goal: the others' p99 within 2x); the
             hub's resident memory over 1,000 client connects and 100,000
             commands (goal: within 2 MB of the start).
  web        a hub's web listener (bench/bench_web.py): button press -> bytes
             at the stand-in in headless Chromium, median and p95 (goal:
             median < 20 ms); WebSocket commands a second from one client
             (goal >= 2,000) and from 16 (goal >= 2,500, p99 < 10 ms).
Not a test: it asserts nothing.
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

import bench_watch

# The web part lives in bench/ (it runs under Debian's python3 of its own).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import bench_web  # noqa: E402

WINE = "/usr/lib/wine/wine64"


class Bench:
    """What every part needs: the programs, the work folder, the peer's log
    and the settings of this run."""

    def __init__(self, args):
        self.bin_dir = args.bin
        self.work = args.work
        self.log = args.log
        self.runs = args.runs
        self.close_pause = args.close_pause
        self.session_commands = args.session_commands
        self.direct = os.path.join(self.bin_dir, "brindlewave-direct.exe")

    def folder(self, name):
        """A folder of the work folder; "pipe" and "tcp4" hold the peer's Halyard.cfg."""
        return os.path.join(self.work, name)

    def session_ends(self):
        with open(self.log) as f:
            return sum(1 for line in f if '"event":"session_end"' in line)

    def run(self, args, cwd, watch_end=False):
        """Start to exit in ms; with watch_end also ms from the peer's session_end line to the exit."""
        before = self.session_ends() if watch_end else 0
        start = time.perf_counter()
        p = subprocess.Popen([WINE, self.direct] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        seen_end = None
        while p.poll() is None:
            if watch_end and seen_end is None and self.session_ends() > before:
                seen_end = time.perf_counter()
            time.sleep(0.001)
        done = time.perf_counter()
        end_to_exit = (done - seen_end) * 1000 if seen_end else float("nan")
        return p.returncode, (done - start) * 1000, end_to_exit

    def start_session(self, transport):
        """brindlewave-direct --session in the transport's folder, its input and output as pipes."""
        return subprocess.Popen([WINE, self.direct, "--session"], cwd=self.folder(transport),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                bufsize=0)


def summary(values):
    v = sorted(values)
    return "min %8.1f  median %8.1f  max %8.1f" % (v[0], statistics.median(v), v[-1])


TRANSPORTS = ("pipe", "tcp4")

# ---- Process start and one command per process -----------------------------


def part_start(bench):
    base = [bench.run([], bench.work)[1] for _ in range(bench.runs)]
    print("process start and exit under Wine (no command word, exit 0 at once): " + summary(base))


def part_no_simulator(bench):
    cwd = bench.folder("nosim")
    os.makedirs(cwd, exist_ok=True)
    config = os.path.join(cwd, "Halyard.cfg")
    if os.path.exists(config):
        os.remove(config)
    empty, totals, codes = [], [], set()
    # The empty start and SimRunning take turns, so a machine that slows down
    # or speeds up meanwhile weighs on both alike.
    for _ in range(bench.runs):
        empty.append(bench.run([], cwd)[1])
        code, total, _ = bench.run(["SimRunning"], cwd)
        codes.add(code)
        totals.append(total)
    base = statistics.median(empty)
    print("\n== no simulator: no Halyard.cfg, no registered ports, nothing on the default pipe ==")
    print("SimRunning, exit codes %s (0: no connection)" % sorted(codes))
    print("  empty process start to exit            " + summary(empty))
    print("  SimRunning start to exit               " + summary(totals))
    print("  beyond the empty start (goal <= 20)    " + summary([t - base for t in totals]) +
          "   (against the empty start's median, %.1f)" % base)

    p = subprocess.Popen([WINE, bench.direct, "--session"], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, bufsize=0)
    line = b"com1 11830 118.30\n"
    # The first answer also waits for the program to start.
    p.stdin.write(line)
    p.stdout.readline()
    waits, unsent = [], 0
    count = max(20, 4 * bench.runs)
    for _ in range(count):
        start = time.perf_counter()
        p.stdin.write(line)
        answer = json.loads(p.stdout.readline())
        waits.append((time.perf_counter() - start) * 1000)
        unsent += answer.get("sent") is False
    p.stdin.close()
    p.wait(timeout=60)
    print("one session, a radio command answered with no simulator (goal: median <= 20)")
    print("  line written -> answer read            " + summary(waits) +
          "   %d of %d answered not sent; exit code %d" % (unsent, count, p.returncode))


def part_commands(bench):
    for transport in TRANSPORTS:
        cwd = bench.folder(transport)
        print("\n== over %s ==" % transport)
        radio_command(bench, cwd)
        close_timing(bench, cwd)
        sim_running(bench, cwd)


def radio_command(bench, cwd):
    totals, above, end_exit, codes = [], [], [], set()
    for _ in range(bench.runs):
        code, total, end_to_exit = bench.run(["com1", "1830", "118.30"], cwd, watch_end=True)
        codes.add(code)
        totals.append(total)
        above.append(total - 5100)
        end_exit.append(end_to_exit)
    print("radio command, exit codes %s" % sorted(codes))
    print("  whole run                              " + summary(totals))
    print("  above the 5000 ms wait + 100 ms pause  " + summary(above))
    print("  peer saw the end -> process gone       " + summary(end_exit))


def close_timing(bench, cwd):
    closes, beyond, polled, lines = [], [], 0, []
    for _ in range(bench.runs):
        out = subprocess.run([WINE, os.path.join(bench.bin_dir, "close_timing.exe"), bench.close_pause], cwd=cwd,
                             capture_output=True, text=True).stdout.strip()
        lines.append(out)
        f = dict(kv.split("=", 1) for kv in out.split() if "=" in kv)
        if "close_ms" not in f:
            print("  close_timing: " + out)
            continue
        closes.append(float(f["close_ms"]))
        beyond.append(float(f["beyond_pause_ms"]))
        polled += f.get("polled") == "yes"
    if closes:
        print("Halyard_Close after a radio command (close_timing, pause %s ms)" % bench.close_pause)
        print("  close                                  " + summary(closes))
        print("  beyond its 100 ms pause (goal < 2)     " + summary(beyond))
        print("  closes that polled: %d of %d" % (polled, len(closes)))
        for line in lines:
            print("    " + line)


def sim_running(bench, cwd):
    probe, codes = [], set()
    for _ in range(bench.runs):
        code, total, _ = bench.run(["SimRunning"], cwd)
        codes.add(code)
        probe.append(total)
    print("SimRunning answered at once, exit codes %s" % sorted(codes))
    print("  start to exit                          " + summary(probe))


# ---- Event NAME VALUE: one per process, and many through a session ---------

EVENT_ARGS = ["Event", "COM_RADIO_SET", "0x11830"]
EVENT_VALUE = 0x11830
EVENT_ID = 11  # the first client event id after the rows' ten


def peer_events(tail, sessions):
    """Reads the peer's log from tail until sessions connections have ended
    (30 s at most, for a peer that lost one) and tells what they carried: the
    connections seen ending, the maps of the event's name to its id, and the
    transmits of its value on that id."""
    ended, maps, transmits = 0, 0, 0
    deadline = time.monotonic() + 30
    while ended < sessions and time.monotonic() < deadline:
        lines = tail.lines()
        if not lines:
            time.sleep(0.01)
        for line in lines:
            if not line:
                continue
            e = json.loads(line)
            if e.get("event") == "session_end":
                ended += 1
            elif e.get("type") == "MapClientEventToSimEvent":
                maps += e.get("event_id") == EVENT_ID and e.get("event_name") == EVENT_ARGS[1]
            elif e.get("type") == "TransmitClientEvent":
                transmits += e.get("event_id") == EVENT_ID and e.get("data") == EVENT_VALUE
    return ended, maps, transmits


def part_event(bench):
    for transport in TRANSPORTS:
        cwd = bench.folder(transport)
        tail = LogTail(bench.log)
        empty, totals, codes = [], [], set()
        # The empty start and the event take turns, so a machine that slows
        # down or speeds up meanwhile weighs on both alike.
        for _ in range(bench.runs):
            empty.append(bench.run([], bench.work)[1])
            code, total, _ = bench.run(EVENT_ARGS, cwd)
            codes.add(code)
            totals.append(total)
        base = statistics.median(empty) + 100
        ended, maps, transmits = peer_events(tail, bench.runs)
        print("\n== %s, one per process, over %s ==" % (" ".join(EVENT_ARGS), transport))
        print("exit codes %s; the peer saw %d of %d connections end, %d maps, %d events with value 0x%x" % (
            sorted(codes), ended, bench.runs, maps, transmits, EVENT_VALUE))
        print("  empty process start to exit            " + summary(empty))
        print("  event run, start to exit               " + summary(totals))
        print("  above empty start + 100 ms (goal <=15) " + summary([t - base for t in totals]) +
              "   (against the empty start's median, %.1f)" % (base - 100))


# ---- Session: commands per second, line-to-message latency, memory ---------


def vm_hwm_kb(pid):
    # Wine runs the program in the process it was started as.
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    """The process's own processor time so far (user and system), in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class LogTail:
    """The peer's log lines from now on."""

    def __init__(self, log):
        self.f = open(log)
        self.f.seek(0, os.SEEK_END)
        self.partial = ""

    def lines(self):
        text = self.f.read()
        if not text:
            return []
        text = self.partial + text
        lines = text.split("\n")
        self.partial = lines.pop()
        return lines


def radio_line(i):
    # A value of its own per line (BCD of 1xxxx), so its message can be found.
    digits = "1%04d" % (i % 10000)
    return "com1 %s %s.%s\n" % (digits, digits[:3], digits[3:]), int(digits, 16)


def session_rate(p, chunk, count):
    """count commands (a multiple of 1,000; chunk holds 1,000 lines) through the
    session p at full speed: a writer keeps the pipe full, the answers are read
    as they come. Commands per second and how many answers said sent."""

    def write():
        for _ in range(count // 1000):
            p.stdin.write(chunk)

    start = time.perf_counter()
    writer = threading.Thread(target=write)
    writer.start()
    sent = 0
    for _ in range(count):
        sent += json.loads(p.stdout.readline())["sent"]
    writer.join()
    return count / (time.perf_counter() - start), sent


def part_session(bench):
    for transport in TRANSPORTS:
        session_figures(bench, transport)


def session_figures(bench, transport):
    p = bench.start_session(transport)
    answers = p.stdout

    chunk = "".join(radio_line(i)[0] for i in range(1000)).encode()

    def rate(count):
        return session_rate(p, chunk, count)

    # The first 1,000 commands open the connection and map the event.
    rate(1000)
    after_1k = vm_hwm_kb(p.pid)
    done = 1000

    # Latency: one line at a time, until its transmit message is in the peer's log.
    tail = LogTail(bench.log)
    waits = []
    for i in range(200):
        text, data = radio_line(i)
        start = time.perf_counter()
        p.stdin.write(text.encode())
        found = False
        while not found:
            time.sleep(0.0002)
            for line in tail.lines():
                if '"type":"TransmitClientEvent"' in line and ('"data":%d,' % data) in line:
                    found = True
        waits.append((time.perf_counter() - start) * 1000)
        answers.readline()
    done += 200

    rates = [rate(2000) for _ in range(bench.runs)]
    done += 2000 * bench.runs
    rest = max(1000, (bench.session_commands - done) // 1000 * 1000)
    long_rate, long_sent = rate(rest)
    done += rest
    after_long = vm_hwm_kb(p.pid)
    # The session's own processor time per command: a figure a busy machine
    # changes less than the rate.
    cpu_s = cpu_seconds(p.pid)
    p.stdin.close()
    p.wait(timeout=60)
    print("\n== one session over %s ==" % transport)
    print("radio commands per second (2,000 a run, goal >= 1000)  " + summary([r for r, _ in rates]) +
          "   all sent: %s" % all(n == 2000 for _, n in rates))
    print("line written -> message logged by the peer, ms (goal: median < 5)  " + summary(waits))
    print("peak resident MB after 1000 commands %.2f, after %d commands %.2f: %+.2f MB (goal: within 1)" % (
        after_1k / 1024.0, done, after_long / 1024.0, (after_long - after_1k) / 1024.0))
    print("  (the long run: %.0f commands/s, %d of %d sent; exit code %d)" % (long_rate, long_sent, rest,
                                                                           p.returncode))
    print("session's processor time per command: %.3f ms (%d commands, load average %.1f)" % (
        cpu_s * 1000.0 / done, done, os.getloadavg()[0]))


def part_event_session(bench):
    for transport in TRANSPORTS:
        tail = LogTail(bench.log)
        p = bench.start_session(transport)
        chunk = ("%s\n" % " ".join(EVENT_ARGS)).encode() * 1000
        # The first 1,000 open the connection and map the name.
        session_rate(p, chunk, 1000)
        rates = [session_rate(p, chunk, 2000) for _ in range(bench.runs)]
        done = 1000 + 2000 * bench.runs
        cpu_s = cpu_seconds(p.pid)
        p.stdin.close()
        p.wait(timeout=60)
        ended, maps, transmits = peer_events(tail, 1)
        print("\n== %s lines through one session over %s ==" % (" ".join(EVENT_ARGS), transport))
        print("events per second (2,000 a run, goal >= 1000)  " + summary([r for r, _ in rates]) +
              "   all sent: %s" % all(n == 2000 for _, n in rates))
        print("the peer got %d of %d events with value 0x%x, the name mapped %d time(s) (connection ended: %s;"
              " session exit code %d)" % (transmits, done, EVENT_VALUE, maps, ended == 1, p.returncode))
        print("session's processor time per event: %.3f ms (%d events, load average %.1f)" % (
            cpu_s * 1000.0 / done, done, os.getloadavg()[0]))


# ---- Receive path: memory under a flood, and dispatch throughput -----------

FLOOD_BYTES = 48 << 20


def flood_server(record_size):
    """A loopback TCP peer that floods each client with FLOOD_BYTES of records
    (none when record_size is 0) and reads and drops whatever the client sends.
    Returns the listening socket and a dict of bytes sent per client."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    sent = {}

    def drain(conn):
        try:
            while conn.recv(65536):
                pass
        except OSError:
            pass

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=drain, args=(conn,), daemon=True).start()
            key = len(sent)
            sent[key] = 0
            if record_size:
                record = record_size.to_bytes(4, "little") + bytes(range(4, record_size))
                chunk = record * (65536 // record_size)
                try:
                    while sent[key] < FLOOD_BYTES:
                        conn.sendall(chunk)
                        sent[key] += len(chunk)
                except OSError:
                    pass

    threading.Thread(target=serve, daemon=True).start()
    return listener, sent


def peak_rss_mb(bench, args, cwd):
    """Runs the program; its exit code, run time in ms and peak resident memory in MB."""
    start = time.perf_counter()
    p = subprocess.Popen([WINE, bench.direct] + args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, (time.perf_counter() - start) * 1000, usage.ru_maxrss / 1024.0


def part_flood(bench):
    print("\n== peak memory of LoadFlight x under a flood over IPv4 (48 MB, nobody dispatches) ==")
    cwd = bench.folder("flood")
    rows = {}
    for record_size in (0, 4, 24):
        listener, sent = flood_server(record_size)
        port = listener.getsockname()[1]
        with open(os.path.join(cwd, "Halyard.cfg"), "w", newline="") as f:
            f.write("[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%d\r\n" % port)
        peaks, codes, moved = [], set(), []
        for _ in range(bench.runs):
            before = len(sent)
            code, _, peak = peak_rss_mb(bench, ["LoadFlight", "x"], cwd)
            codes.add(code)
            peaks.append(peak)
            moved.append(sent.get(before, 0) / 1e6)
        listener.close()
        rows[record_size] = statistics.median(peaks)
        label = "no flood" if record_size == 0 else "%2d-byte records" % record_size
        print("%-16s exit codes %s  peak MB %s  MB the peer got out %s" % (
            label, sorted(codes), summary(peaks), "/".join("%.1f" % m for m in moved)))
    for record_size in (4, 24):
        print("above the run without flood, %2d-byte records: %+.1f MB (median)" % (
            record_size, rows[record_size] - rows[0]))


def part_throughput(bench):
    print("\n== records through Halyard_CallDispatch against a plain read loop, same pipe ==")
    tp_cwd = bench.folder("throughput")
    tp = os.path.join(bench.bin_dir, "dispatch_throughput.exe")
    # 96 MB a run, so that starting the process and opening weigh little; the
    # modes take turns within each round, so a machine that slows down or speeds
    # up meanwhile weighs on all of them alike.
    modes = ("read", "read2k", "dispatch", "dispatch-spin")
    for record_size, total in ((24, 96 << 20), (256, 96 << 20)):
        rates = {mode: [] for mode in modes}
        mbs = {mode: [] for mode in modes}
        for i in range(bench.runs):
            for mode in modes:
                name = "brindlewave-throughput-%d-%d" % (os.getpid(), i)
                with open(os.path.join(tp_cwd, "Halyard.cfg"), "w", newline="") as f:
                    f.write("[Halyard]\r\nProtocol=Pipe\r\nAddress=.\r\nPort=%s\r\n" % name)
                out = subprocess.run([WINE, tp, name, str(record_size), str(total), mode], cwd=tp_cwd,
                                     capture_output=True, text=True, timeout=600)
                f = dict(kv.split("=", 1) for kv in out.stdout.split() if "=" in kv)
                if out.returncode != 0 or "records_per_s" not in f:
                    print("  %s: exit %d %s" % (mode, out.returncode, out.stdout.strip()))
                    continue
                rates[mode].append(float(f["records_per_s"]))
                mbs[mode].append(float(f["mb_per_s"]))
        figures = {}
        for mode in modes:
            if not rates[mode]:
                continue
            figures[mode] = statistics.median(mbs[mode])
            print("%3d-byte records, %-13s records/s %s   MB/s median %.1f" % (
                record_size, mode, summary(rates[mode]), figures[mode]))
        if len(figures) == len(modes):
            print("%3d-byte records: dispatch / read = %.2f (spinning: %.2f), dispatch / read in 2 KiB reads = %.2f" % (
                record_size, figures["dispatch"] / figures["read"], figures["dispatch-spin"] / figures["read"],
                figures["dispatch"] / figures["read2k"]))


# ---- Hub: many clients over one connection ----------------------------------


def percentile(values, fraction):
    v = sorted(values)
    return v[min(len(v) - 1, int(fraction * len(v)))]


def vm_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class TransmitWatch:
    """Times at which the peer logged each TransmitClientEvent, by its data."""

    def __init__(self, log):
        self.tail = LogTail(log)
        self.seen = {}
        self.stop = False
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stop:
            now = time.perf_counter()
            for line in self.tail.lines():
                if '"type":"TransmitClientEvent"' in line:
                    self.seen[json.loads(line)["data"]] = now
            time.sleep(0.002)

    def end(self):
        time.sleep(0.5)
        self.stop = True
        self.thread.join()
        return self.seen


def hub_clients(port, clients, count, first_value, deaf=False):
    """`clients` clients, each sending `count` Event lines, the next once the
    answer came; all in one thread (selectors), so that the figures are the
    hub's, not Python's threads taking turns. Returns (commands per second,
    {data: time written}, lines the client that does not read sent)."""
    import selectors

    written = {}
    sel = selectors.DefaultSelector()
    state = {}

    def send(s):
        c, k, _ = state[s]
        value = first_value + c * count + k
        written[value] = time.perf_counter()
        s.sendall(b"Event COM_RADIO_SET %d\n" % value)

    deaf_socket = None
    deaf_sent = 0
    if deaf:
        deaf_socket = socket.create_connection(("127.0.0.1", port))
        deaf_socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        deaf_socket.setblocking(False)
    socks = []
    for c in range(clients):
        s = socket.create_connection(("127.0.0.1", port))
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        state[s] = [c, 0, b""]
        sel.register(s, selectors.EVENT_READ)
        socks.append(s)
    start = time.perf_counter()
    for s in socks:
        send(s)
    open_count = clients
    while open_count:
        if deaf_socket is not None:
            try:
                deaf_socket.send(b"Event COM_RADIO_SET 1\n" * 50)
                deaf_sent += 50
            except (BlockingIOError, OSError):
                pass
        for key, _ in sel.select(timeout=1.0):
            s = key.fileobj
            data = s.recv(65536)
            st = state[s]
            st[2] += data
            while b"\n" in st[2]:
                _, _, st[2] = st[2].partition(b"\n")
                st[1] += 1
                if st[1] < count:
                    send(s)
                else:
                    sel.unregister(s)
                    open_count -= 1
    rate = clients * count / (time.perf_counter() - start)
    for s in socks:
        s.close()
    if deaf_socket is not None:
        deaf_socket.close()
    return rate, written, deaf_sent


def part_hub(bench):
    p = subprocess.Popen([WINE, bench.direct, "--serve", "--port", "0", "--no-pipe"], cwd=bench.folder("tcp4"),
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    port = json.loads(p.stderr.readline())["port"]
    gone = []

    def read_errors():
        for line in p.stderr:
            if b'"client_gone"' in line:
                gone.append(json.loads(line))

    threading.Thread(target=read_errors, daemon=True).start()
    # The first lines open the connection and map the name.
    hub_clients(port, 1, 100, 1)
    deadline = time.time() + 10
    while not gone and time.time() < deadline:
        time.sleep(0.05)
    start_rss = vm_rss_kb(p.pid)

    print("\n== one hub over tcp4, clients over TCP ==")
    figures = {}
    value = 1000000
    for deaf in (False, True):
        watch = TransmitWatch(bench.log)
        rate, written, deaf_sent = hub_clients(port, 16, 400, value, deaf)
        seen = watch.end()
        value += 16 * 400
        waits = [(seen[v] - t) * 1000 for v, t in written.items() if v in seen]
        figures[deaf] = percentile(waits, 0.99)
        print("16 clients%s: %.0f commands/s (goal >= 2500); line -> simulator ms p50 %.2f p99 %.2f (goal < 10)"
              "; %d of %d seen" % (" and one that does not read" if deaf else "", rate, percentile(waits, 0.5),
                                   figures[deaf], len(waits), len(written)))
        if deaf:
            cut = [g for g in gone if g.get("why") == "answers not read"]
            print("  the one that does not read sent %d lines; cut off: %s" % (deaf_sent, bool(cut)))
    print("p99 with one that does not read / without: %.2f (goal <= 2)" % (figures[True] / figures[False]))

    # Memory: 1,000 connects, each with one line, then 100,000 commands.
    connects_gone = len(gone) + 1000
    for i in range(1000):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"a b c d\n")
        s.makefile("rb").readline()
        s.close()
    deadline = time.time() + 10
    while len(gone) < connects_gone and time.time() < deadline:
        time.sleep(0.05)
    after_connects = vm_rss_kb(p.pid)
    per_client = max(1, bench.session_commands // 16)
    gone_before = len(gone)
    rate, _, _ = hub_clients(port, 16, per_client, 2000000)
    # Measured once the hub has let the 16 clients go: each connected client
    # holds a thread (about 1 MB resident under Wine), which is not growth.
    deadline = time.time() + 10
    while len(gone) < gone_before + 16 and time.time() < deadline:
        time.sleep(0.05)
    after_commands = vm_rss_kb(p.pid)
    print("resident MB: at the start %.2f, after 1,000 connects %.2f, after %d more commands %.2f: %+.2f MB"
          " (goal: within 2); peak %.2f" % (start_rss / 1024.0, after_connects / 1024.0, 16 * per_client,
                                            after_commands / 1024.0, (after_commands - start_rss) / 1024.0,
                                            vm_hwm_kb(p.pid) / 1024.0))
    print("  (those commands at %.0f a second; load average %.1f)" % (rate, os.getloadavg()[0]))
    p.kill()
    p.wait()


# ---- The parts, in the order they run --------------------------------------

PARTS = {
    "start": part_start,
    "no-simulator": part_no_simulator,
    "commands": part_commands,
    "event": part_event,
    "session": part_session,
    "event-session": part_event_session,
    "flood": part_flood,
    "throughput": part_throughput,
    "watch": bench_watch.part_watch,
    "hub": part_hub,
    "web": bench_web.part_web,
}
# Names for several parts at once.
GROUPS = {
    "all": list(PARTS),
    "receive": ["flood", "throughput"],
    "events": ["event", "event-session"],
}


def chosen_parts(text):
    """The parts a BENCH_PARTS value names (part or group names, separated by
    commas), in the order of PARTS."""
    names = set()
    for word in filter(None, (w.strip() for w in text.split(","))):
        if word in GROUPS:
            names.update(GROUPS[word])
        elif word in PARTS:
            names.add(word)
        else:
            raise SystemExit("bench: no part %r (parts: %s; groups: %s)" % (
                word, ", ".join(PARTS), ", ".join(GROUPS)))
    return [name for name in PARTS if name in names]


def main():
    parser = argparse.ArgumentParser(description="Figures of brindlewave-direct (run through bench/bench.sh).")
    parser.add_argument("--bin", required=True, help="the test build's bin folder")
    parser.add_argument("--work", required=True, help="the work folder with pipe/ and tcp4/ configured")
    parser.add_argument("--log", required=True, help="halyard-peer's log file")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--close-pause", default="5000", help="close_timing's pause before the close, ms")
    parser.add_argument("--parts", default="all", help="parts or groups, separated by commas")
    parser.add_argument("--session-commands", type=int, default=100000)
    args = parser.parse_args()
    parts = chosen_parts(args.parts)
    bench = Bench(args)
    print("runs per figure: %d (all times in ms)" % bench.runs)
    for name in parts:
        PARTS[name](bench)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
