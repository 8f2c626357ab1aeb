#!/usr/bin/env bash
# Figures of brindlewave-direct against the stand-in simulator halyard-peer,
# over a pipe of its own and over IPv4 (loopback only):
#   - a radio command (com1 1830 118.30): the whole run, and the time above
#     the front end's 5000 ms wait and the close's 100 ms pause; the time
#     from the peer seeing the connection end to the process being gone;
#   - the close itself, timed inside a small program (close_timing) that
#     does what the radio command does and times the close's 100 ms pause
#     apart: the close beyond its pause (goal: median under 2 ms), and
#     whether it polled (any sleep besides its pause would be a polling
#     step; the close waits for its channel object on a condition);
#   - "SimRunning" answered at once: start to exit;
#   - peak resident memory of "LoadFlight x" over IPv4 while a loopback peer
#     floods it with 48 MB of 4-byte and of 24-byte records, against the same
#     run with no flood (nobody dispatches during the front end's wait);
#   - records and MB per second through Halyard_CallDispatch against a plain
#     read loop of the same bytes on the same pipe (dispatch_throughput), in
#     64 KiB reads (information, with no goal) and in 2 KiB reads; the
#     dispatching caller sleeps on its notify event while nothing is queued,
#     as a caller does, or spins ("dispatch-spin", which takes a core).
#   - one session (brindlewave-direct --session) over the pipe and over IPv4:
#     radio commands per second through it (goal: at least 1,000), the time
#     from a line written to its message logged by the peer (goal: median
#     under 5 ms), and the session's peak resident memory after 1,000 and
#     after SESSION_COMMANDS commands (goal: within 1 MB of each other).
# Also the cost of starting and ending any process under Wine here (a run
# with no command word, which exits at once), to read the figures against.
# Builds what it needs first. Not a test: it asserts nothing.
# Usage: scripts/bench.sh [RUNS]   (default 5)
#   BENCH_BUILD_DIR  test build to use (default build/test); relative to the
#                    repository, or absolute: another tree's test build (an
#                    older commit, say) is measured with this tree's script,
#                    as long as that tree builds the targets below
#   CLOSE_PAUSE_MS   close_timing's pause before the close (default 5000)
#   BENCH_PARTS      "all" (default), "receive" for the last two figures only,
#                    or "session" for the session's figures only
#   SESSION_COMMANDS commands of the session's memory figure (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${BENCH_BUILD_DIR:-build/test}
close_pause=${CLOSE_PAUSE_MS:-5000}
parts=${BENCH_PARTS:-all}

if [ ! -f "$build/build.ninja" ]; then
  if [ "$build" = build/test ]; then
    cmake --preset test >/dev/null
  else
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
      -DBW_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
fi
cmake --build "$build" -j2 --target brindlewave-direct halyard-peer close_timing \
  dispatch_throughput >/dev/null
case $build in /*) ;; *) build=$PWD/$build ;; esac

bin=$build/bin
work=$build/bench
mkdir -p "$work/pipe" "$work/tcp4" "$work/flood" "$work/throughput"
# A prefix of its own, so the figures do not share a Wine server with tests.
. scripts/wine-session.sh "$build/bench-prefix"

pipe_name="brindlewave-bench-$$"
log=$work/peer.jsonl
rm -f "$log"
/usr/lib/wine/wine64 "$bin/halyard-peer.exe" --pipe-name "$pipe_name" --no-tcp6 --timeout-ms 900000 \
  --log "Z:${log//\//\\}" &
peer=$!
trap 'kill $peer 2>/dev/null || true; WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1 || true' EXIT
for _ in $(seq 200); do
  grep -q '"event":"ready"' "$log" 2>/dev/null && break
  sleep 0.05
done
grep -q '"event":"ready"' "$log" || { echo "halyard-peer did not start" >&2; exit 1; }
tcp4_port=$(python3 -c 'import json,sys
for l in open(sys.argv[1]):
    e=json.loads(l)
    if e.get("event")=="listening": print(e["tcp4_port"])' "$log")
printf '[Halyard]\r\nProtocol=Pipe\r\nAddress=.\r\nPort=%s\r\n' "$pipe_name" >"$work/pipe/Halyard.cfg"
printf '[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%s\r\n' "$tcp4_port" >"$work/tcp4/Halyard.cfg"

python3 - "$bin" "$work" "$log" "$runs" "$close_pause" "$parts" "${SESSION_COMMANDS:-100000}" <<'PY'
import json, os, socket, statistics, subprocess, sys, threading, time

bin_dir, work, log, runs, close_pause, parts = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]
session_commands = int(sys.argv[7])
wine = "/usr/lib/wine/wine64"
direct = os.path.join(bin_dir, "brindlewave-direct.exe")

def session_ends():
    with open(log) as f:
        return sum(1 for line in f if '"event":"session_end"' in line)

def run(args, cwd, watch_end=False):
    """Start to exit in ms; with watch_end also ms from the peer's session_end line to the exit."""
    before = session_ends() if watch_end else 0
    start = time.perf_counter()
    p = subprocess.Popen([wine, direct] + args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen_end = None
    while p.poll() is None:
        if watch_end and seen_end is None and session_ends() > before:
            seen_end = time.perf_counter()
        time.sleep(0.001)
    done = time.perf_counter()
    end_to_exit = (done - seen_end) * 1000 if seen_end else float("nan")
    return p.returncode, (done - start) * 1000, end_to_exit

def summary(values):
    v = sorted(values)
    return "min %8.1f  median %8.1f  max %8.1f" % (v[0], statistics.median(v), v[-1])

print("runs per figure: %d (all times in ms)" % runs)
base = [run([], work)[1] for _ in range(runs)] if parts == "all" else []
if base:
    print("process start and exit under Wine (no command word, exit 0 at once): " + summary(base))

for transport in (("pipe", "tcp4") if parts == "all" else ()):
    cwd = os.path.join(work, transport)
    print("\n== over %s ==" % transport)
    totals, above, end_exit, codes = [], [], [], set()
    for _ in range(runs):
        code, total, end_to_exit = run(["com1", "1830", "118.30"], cwd, watch_end=True)
        codes.add(code)
        totals.append(total)
        above.append(total - 5100)
        end_exit.append(end_to_exit)
    print("radio command, exit codes %s" % sorted(codes))
    print("  whole run                              " + summary(totals))
    print("  above the 5000 ms wait + 100 ms pause  " + summary(above))
    print("  peer saw the end -> process gone       " + summary(end_exit))

    closes, beyond, polled, lines = [], [], 0, []
    for _ in range(runs):
        out = subprocess.run([wine, os.path.join(bin_dir, "close_timing.exe"), close_pause], cwd=cwd,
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
        print("Halyard_Close after a radio command (close_timing, pause %s ms)" % close_pause)
        print("  close                                  " + summary(closes))
        print("  beyond its 100 ms pause (goal < 2)     " + summary(beyond))
        print("  closes that polled: %d of %d" % (polled, len(closes)))
        for line in lines:
            print("    " + line)

    probe, codes = [], set()
    for _ in range(runs):
        code, total, _ = run(["SimRunning"], cwd)
        codes.add(code)
        probe.append(total)
    print("SimRunning answered at once, exit codes %s" % sorted(codes))
    print("  start to exit                          " + summary(probe))

# ---- Session: commands per second, line-to-message latency, memory -------

def vm_hwm_kb(pid):
    # Wine runs the program in the process it was started as.
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0

class LogTail:
    """The peer's log lines from now on."""
    def __init__(self):
        self.f = open(log)
        self.f.seek(0, os.SEEK_END)
        self.partial = ""
    def lines(self):
        text = self.f.read()
        if not text:
            return []
        text = self.partial + text
        parts_ = text.split("\n")
        self.partial = parts_.pop()
        return parts_

def radio_line(i):
    # A value of its own per line (BCD of 1xxxx), so its message can be found.
    digits = "1%04d" % (i % 10000)
    return "com1 %s %s.%s\n" % (digits, digits[:3], digits[3:]), int(digits, 16)

def session_figures(transport):
    cwd = os.path.join(work, transport)
    p = subprocess.Popen([wine, direct, "--session"], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, bufsize=0)
    answers = p.stdout

    def rate(count):
        """count commands (a multiple of 1,000) through the session at full speed:
        a writer keeps the pipe full, the answers are read as they come."""
        chunk = "".join(radio_line(i)[0] for i in range(1000)).encode()
        def write():
            for _ in range(count // 1000):
                p.stdin.write(chunk)
        start = time.perf_counter()
        writer = threading.Thread(target=write)
        writer.start()
        sent = 0
        for _ in range(count):
            sent += json.loads(answers.readline())["sent"]
        writer.join()
        return count / (time.perf_counter() - start), sent

    # The first 1,000 commands open the connection and map the event.
    rate(1000)
    after_1k = vm_hwm_kb(p.pid)
    done = 1000

    # Latency: one line at a time, until its transmit message is in the peer's log.
    tail = LogTail()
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

    rates = [rate(2000) for _ in range(runs)]
    done += 2000 * runs
    rest = max(1000, (session_commands - done) // 1000 * 1000)
    long_rate, long_sent = rate(rest)
    done += rest
    after_long = vm_hwm_kb(p.pid)
    # The session's own processor time per command: a figure a busy machine
    # changes less than the rate.
    with open("/proc/%d/stat" % p.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu_s = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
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

if parts in ("all", "session"):
    for transport in ("pipe", "tcp4"):
        session_figures(transport)
if parts == "session":
    sys.exit(0)

# ---- Receive path: memory under a flood, and dispatch throughput ----------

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

def peak_rss_mb(args, cwd):
    """Runs the program; its exit code, run time in ms and peak resident memory in MB."""
    start = time.perf_counter()
    p = subprocess.Popen([wine, direct] + args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, (time.perf_counter() - start) * 1000, usage.ru_maxrss / 1024.0

print("\n== peak memory of LoadFlight x under a flood over IPv4 (48 MB, nobody dispatches) ==")
cwd = os.path.join(work, "flood")
rows = {}
for record_size in (0, 4, 24):
    listener, sent = flood_server(record_size)
    port = listener.getsockname()[1]
    with open(os.path.join(cwd, "Halyard.cfg"), "w", newline="") as f:
        f.write("[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%d\r\n" % port)
    peaks, codes, moved = [], set(), []
    for _ in range(runs):
        before = len(sent)
        code, ms, peak = peak_rss_mb(["LoadFlight", "x"], cwd)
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

print("\n== records through Halyard_CallDispatch against a plain read loop, same pipe ==")
tp_cwd = os.path.join(work, "throughput")
tp = os.path.join(bin_dir, "dispatch_throughput.exe")
# 96 MB a run, so that starting the process and opening weigh little; the
# modes take turns within each round, so a machine that slows down or speeds
# up meanwhile weighs on all of them alike.
modes = ("read", "read2k", "dispatch", "dispatch-spin")
for record_size, total in ((24, 96 << 20), (256, 96 << 20)):
    rates = {mode: [] for mode in modes}
    mbs = {mode: [] for mode in modes}
    for i in range(runs):
        for mode in modes:
            name = "brindlewave-throughput-%d-%d" % (os.getpid(), i)
            with open(os.path.join(tp_cwd, "Halyard.cfg"), "w", newline="") as f:
                f.write("[Halyard]\r\nProtocol=Pipe\r\nAddress=.\r\nPort=%s\r\n" % name)
            out = subprocess.run([wine, tp, name, str(record_size), str(total), mode], cwd=tp_cwd,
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
PY
