"""Hearing the simulator with the shipped 32-bit brindlewave-direct: a session
that watches a name the stand-in plays, and WaitFor in one command (the
event comes, and the time runs out), over IPv4."""
import os

import wire
from suite import Case, Group
from wine import Peer, Run, wait_all

RUN_BOUND_S = 120
# The input ends at once: WaitFor holds the session until Crashed has come
# (3 s after its subscription), so both watch lines are there before the end.
WATCH_INPUT = "Watch Pause\nWatch Crashed\nWaitFor Crashed 60000\ncom1 11830 118.30\n"


def _config(folder, port):
    with open(os.path.join(folder, "Halyard.cfg"), "w", newline="") as f:
        f.write("[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%d\r\n" % port)


class _PeerCase(Case):
    events = []

    def start(self, ctx):
        self.folder = ctx.scratch(self.name)
        args = ["--sim-state", "running", "--no-pipe", "--no-tcp6", "--timeout-ms", "180000"]
        for event in self.events:
            args += ["--system-event", event]
        self.peer = Peer(ctx.exe("halyard-peer.exe"), self.folder, args)
        self.runs = []

    def ready(self):
        listening = self.peer.wait_ready(120)
        if listening is None:
            self.fail("halyard-peer did not get ready: " + self.peer.raw_log() + self.peer.run.output())
            return False
        _config(self.folder, int(listening["tcp4_port"]))
        return True

    def stop_peer(self):
        self.peer.run.stop()


class WatchSession(_PeerCase):
    """A session watching two names: both watch lines, after their answers,
    a WaitFor in the session that ends at the event, and the one
    connection's messages with ids from one space (WaitFor of a watched name
    sends nothing)."""

    name = "brindlewave-direct --session: Watch lines over IPv4"
    events = ["Pause=1", "Crashed=7@3000"]

    def launch(self, ctx):
        if not self.ready():
            return
        input_path = os.path.join(self.folder, "commands.txt")
        with open(input_path, "w", newline="") as f:
            f.write(WATCH_INPUT)
        self.runs = [Run(ctx.exe("brindlewave-direct.exe"), ["--session"], self.folder, name="session",
                         stdin_path=input_path)]

    def finish(self):
        if not self.runs:
            return
        run = self.runs[0]
        if run.wait(RUN_BOUND_S) != 0:
            self.fail("session: exit code %s, expected 0" % run.exit_code)
        lines = run.output().splitlines()
        answers = [line for line in lines if line.startswith('{"line"')]
        heard = sorted(line for line in lines if line.startswith('{"watch"'))
        expected_answers = ['{"line":1,"command":"Watch","sent":true,"code":0}',
                            '{"line":2,"command":"Watch","sent":true,"code":0}',
                            '{"line":3,"command":"WaitFor","sent":true,"code":0}',
                            '{"line":4,"command":"com1","sent":true,"code":0}']
        if answers != expected_answers:
            self.fail("answers: %s, expected %s" % (answers, expected_answers))
        expected_heard = ['{"watch":"Crashed","data":7}', '{"watch":"Pause","data":1}']
        if heard != expected_heard:
            self.fail("watch lines: %s, expected %s" % (heard, expected_heard))
        pause = '{"watch":"Pause","data":1}'
        if answers and pause in lines and lines.index(answers[0]) > lines.index(pause):
            self.fail("a watch line came before its Watch's answer: %s" % lines)
        self.stop_peer()
        messages = [bytes.fromhex(line["hex"]) for line in self.peer.lines() if line.get("event") == "message"]
        expected = [wire.open_message(1, "Brindlewave"),
                    wire.event_name_message(wire.SUBSCRIBE_TO_SYSTEM_EVENT, 2, 11, "Pause"),
                    wire.event_name_message(wire.SUBSCRIBE_TO_SYSTEM_EVENT, 3, 12, "Crashed")]
        if messages[:3] != expected:
            self.fail("the peer recorded %s, expected first %s" % (
                [m.hex() for m in messages[:3]], [m.hex() for m in expected]))


class WaitFor(_PeerCase):
    """WaitFor in one command: 0 as soon as the event comes (it comes after
    200 ms of a 60 s wait), 1 when its time runs out."""

    name = "brindlewave-direct WaitFor over IPv4: the event comes, the time runs out"
    events = ["FlightLoaded=1@200"]

    def launch(self, ctx):
        if not self.ready():
            return
        self.runs = [Run(ctx.exe("brindlewave-direct.exe"), ["WaitFor", "FlightLoaded", "60000"], self.folder,
                         name="came"),
                     Run(ctx.exe("brindlewave-direct.exe"), ["WaitFor", "Never", "500"], self.folder,
                         name="timed-out")]

    def finish(self):
        if not self.runs:
            return
        wait_all(self.runs, RUN_BOUND_S)
        came, timed_out = self.runs
        if came.exit_code != 0:
            self.fail("WaitFor FlightLoaded: exit code %s, expected 0: %s" % (came.exit_code, came.output()))
        elif came.elapsed > 45:
            self.fail("WaitFor FlightLoaded took %.1f s: it did not end when the event came" % came.elapsed)
        if timed_out.exit_code != 1:
            self.fail("WaitFor Never 500: exit code %s, expected 1" % timed_out.exit_code)
        self.stop_peer()


def batches(ctx):
    return [[WatchSession(), WaitFor()]]


GROUP = Group("brindlewave-direct.exe", batches)
