"""The "web" part of the bench: the hub's web listener (--web), the hub
under Wine against a halyard-peer of its own (tests/support/web_hub.py).
- button press -> bytes at the stand-in, in Debian's headless Chromium
  driven by tests/hub/web/press.js: from the page's click event to the
  transmit message's line in the peer's log (the log is followed every
  0.2 ms); median and p95 (goal: median < 20 ms);
- WebSocket commands a second (Event lines, each handed to the simulator):
  one client sending the next line once the answer came, and sending all its
  lines at once (goal >= 2,000); 16 clients each sending the next line once
  the answer came (goal >= 2,500 in all; line -> answer p99 < 10 ms).
Not a test: it asserts nothing. Runs under Debian's python3 (websockets):
bench/bench.py starts it as its part "web".
Usage: bench_web.py --bin TEST_BUILD_BIN [--presses N] [--commands N]
"""
import argparse
import asyncio
import json
import os
import statistics
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
DEBIAN_PYTHON = "/usr/bin/python3"
TRANSMIT = 0xF0000005


def percentile(values, fraction):
    v = sorted(values)
    return v[min(len(v) - 1, int(len(v) * fraction))]


class TransmitFollower:
    """The system-clock time (ms) at which each transmit message's line
    appeared in the peer's log, in order."""

    def __init__(self, log):
        self.log = log
        self.times = []
        self.done = False
        self.thread = threading.Thread(target=self._follow, daemon=True)
        self.thread.start()

    def _follow(self):
        while not os.path.exists(self.log):
            time.sleep(0.01)
        with open(self.log) as f:
            partial = ""
            while not self.done:
                text = f.readline()
                if not text:
                    time.sleep(0.0002)
                    continue
                partial += text
                if not partial.endswith("\n"):
                    continue
                line, partial = json.loads(partial), ""
                if line.get("event") == "message":
                    kind = struct.unpack_from("<I", bytes.fromhex(line["hex"]), 8)[0]
                    if kind == TRANSMIT:
                        self.times.append(time.time() * 1000.0)

    def end(self):
        self.done = True
        self.thread.join(5)
        return self.times


def part_press(web_hub, bin_dir, presses):
    print("\n== the shipped page in headless Chromium: button press -> bytes at the stand-in ==")
    hub = web_hub.WebHub(bin_dir=bin_dir)
    try:
        follower = TransmitFollower(hub.peer.log)
        run = subprocess.run(["node", os.path.join(ROOT, "tests", "hub", "web", "press.js"),
                              "http://127.0.0.1:%d/" % hub.port, "", str(presses)],
                             capture_output=True, text=True, timeout=600)
        time.sleep(0.5)
        seen = follower.end()
        if run.returncode != 0:
            print("press.js failed: " + run.stderr.strip())
            return
        clicks = json.loads(run.stdout)["clicks"]
        # The first press also opens the simulator connection: left out.
        waits = [t - c for c, t in zip(clicks[1:], seen[1:])]
        print("%d presses: median %.2f ms (goal < 20), p95 %.2f ms, max %.2f ms" % (
            len(waits), statistics.median(waits), percentile(waits, 0.95), max(waits)))
    finally:
        hub.end()


async def lockstep_clients(url, clients, count, first_value):
    import websockets
    waits = []

    async def client(c, ws):
        for k in range(count):
            start = time.perf_counter()
            await ws.send("Event COM_RADIO_SET %d" % (first_value + c * count + k))
            await ws.recv()
            waits.append((time.perf_counter() - start) * 1000.0)

    sockets = [await websockets.connect(url) for _ in range(clients)]
    start = time.perf_counter()
    await asyncio.gather(*(client(c, ws) for c, ws in enumerate(sockets)))
    elapsed = time.perf_counter() - start
    for ws in sockets:
        await ws.close()
    return clients * count / elapsed, waits


async def burst(url, count, first_value):
    """One client sending `count` lines at once, then reading the answers."""
    import websockets
    async with websockets.connect(url) as ws:
        start = time.perf_counter()
        for k in range(count):
            await ws.send("Event COM_RADIO_SET %d" % (first_value + k))
        for _ in range(count):
            await ws.recv()
        return count / (time.perf_counter() - start)


def part_commands(web_hub, bin_dir, commands):
    print("\n== WebSocket clients of one hub, each line sent once its answer came ==")
    hub = web_hub.WebHub(bin_dir=bin_dir)
    try:
        url = "ws://127.0.0.1:%d/session" % hub.port
        asyncio.run(lockstep_clients(url, 1, 50, 1))  # opens the connection, maps the name
        rate, waits = asyncio.run(lockstep_clients(url, 1, commands, 100000))
        print("1 client: %.0f commands/s (goal >= 2000); line -> answer ms p50 %.2f p99 %.2f" % (
            rate, percentile(waits, 0.5), percentile(waits, 0.99)))
        rate = asyncio.run(burst(url, commands, 200000))
        print("1 client, %d lines sent at once: %.0f commands/s" % (commands, rate))
        rate, waits = asyncio.run(lockstep_clients(url, 16, max(1, commands // 4), 1000000))
        print("16 clients: %.0f commands/s in all (goal >= 2500); line -> answer ms p50 %.2f p99 %.2f (goal < 10)" % (
            rate, percentile(waits, 0.5), percentile(waits, 0.99)))
        print("  (load average %.1f)" % os.getloadavg()[0])
    finally:
        hub.end()


def part_web(bench):
    """bench/bench.py's part: this file under Debian's python3."""
    sys.stdout.flush()
    subprocess.run([DEBIAN_PYTHON, os.path.abspath(__file__), "--bin", bench.bin_dir], check=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the test build's bin folder")
    parser.add_argument("--presses", type=int, default=60)
    parser.add_argument("--commands", type=int, default=2000)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
    import web_hub
    part_press(web_hub, args.bin, args.presses)
    part_commands(web_hub, args.bin, args.commands)


if __name__ == "__main__":
    main()
