"""brindlewave-dll against the 32-bit stand-in Halyard.dll, a private
assembly beside it that exports the nine operations by plain names and
records every call with its arguments (HALYARD_STANDIN_LOG). Through the
32-bit build this checks the stdcall boundary: a wrong argument size or
calling convention shows as wrong arguments or a crashed run."""
import os
import struct

from suite import Case, Group
from wine import Run, wait_all, windows_path

RUN_BOUND_S = 90

OPEN = 'Halyard_Open name="Brindlewave" window=0 message=0 event=0 section=0 -> 0x00000000'
# A session gives the library its wake event.
SESSION_OPEN = 'Halyard_Open name="Brindlewave" window=0 message=0 event=set section=0 -> 0x00000000'
CLOSE = "Halyard_Close handle=ok -> 0x00000000"
FLIGHT = "C:\\Flights\\Over the bay.FLT"


def text_call(text):
    raw = text.encode("latin-1") + b"\0"
    return "Halyard_Text handle=ok type=0x101 duration=5.0 event=0 size=%d text=%s -> 0x00000000" % (
        len(raw), raw.hex())


def sim_event(data):
    """RecvEvent: size 24, version 11, record id 4, group 0, event 0, data."""
    return struct.pack("<6I", 24, 11, 4, 0, 0, data).hex()


SUBSCRIBE = 'Halyard_SubscribeToSystemEvent handle=ok event=0 name="sim" -> 0x00000000'
DISPATCH = "Halyard_CallDispatch handle=ok call=1 callback=set context=set records=%d -> 0x00000000"

# label, command lines (each one run), environment, exit code, calls in order,
# least milliseconds between the Text and the Close calls.
ROWS = [
    ("radio", [["com1", "11830", "118.30"]], {}, 0,
     [OPEN,
      'Halyard_MapClientEventToSimEvent handle=ok event=1 name="COM_RADIO_SET" -> 0x00000000',
      "Halyard_TransmitClientEvent handle=ok object=0 event=1 data=0x00011830 group=1 flags=0x10 -> 0x00000000",
      text_call("Tuning COM 1 to 118.30..."), CLOSE], 4900),
    ("LoadFlight with blanks in the path", [["LoadFlight", FLIGHT]], {}, 0,
     [OPEN, 'Halyard_FlightLoad handle=ok path="C:\\x5cFlights\\x5cOver the bay.FLT" -> 0x00000000',
      text_call("Loading flight " + FLIGHT + " ..."), CLOSE], 4900),
    ("Message with empty text", [["Message", ""]], {}, 0, [OPEN, text_call(""), CLOSE], 4900),
    ("SimRunning answered running", [["SimRunning"]], {"HALYARD_STANDIN_RECORDS": sim_event(1)}, 2,
     [OPEN, SUBSCRIBE, DISPATCH % 1], None),
    ("SimRunning answered stopped", [["SimRunning"]], {"HALYARD_STANDIN_RECORDS": sim_event(0)}, 1,
     [OPEN, SUBSCRIBE, DISPATCH % 1], None),
    ("SimRunning not answered", [["SimRunning"]], {}, 1, [OPEN, SUBSCRIBE, DISPATCH % 0], None),
    ("SimRunning with the subscription refused", [["SimRunning"]],
     {"HALYARD_STANDIN_SUBSCRIBE_RESULT": "0x80004005"}, 0,
     [OPEN, 'Halyard_SubscribeToSystemEvent handle=ok event=0 name="sim" -> 0x80004005'], None),
    ("failed Open", [["LoadFlight", "C:\\a.flt"]], {"HALYARD_STANDIN_OPEN_RESULT": "0x80004005"}, 0,
     ['Halyard_Open name="Brindlewave" window=0 message=0 event=0 section=0 -> 0x80004005'], None),
    ("wrong argument count", [[], ["com1", "1", "2", "3"]], {}, 0, [], None),
    # No text: the Close follows the Transmit at once.
    ("Event", [["Event", "COM_RADIO_SET", "0x11830"]], {}, 0,
     [OPEN,
      'Halyard_MapClientEventToSimEvent handle=ok event=11 name="COM_RADIO_SET" -> 0x00000000',
      "Halyard_TransmitClientEvent handle=ok object=0 event=11 data=0x00011830 group=1 flags=0x10 -> 0x00000000",
      CLOSE], None),
]


class DllRow(Case):
    def __init__(self, label, lines, env, exit_code, calls, text_to_close_ms, program="brindlewave-dll"):
        super().__init__()
        self.name = program + " " + label
        self.program = program
        self.lines = lines
        self.env = env
        self.exit_code = exit_code
        self.calls = calls
        self.text_to_close_ms = text_to_close_ms
        self.runs = []

    def launch(self, ctx):
        self.folder = ctx.scratch(self.name)
        self.log = os.path.join(self.folder, "standin.log")
        env = dict(self.env, HALYARD_STANDIN_LOG=windows_path(self.log))
        for i, args in enumerate(self.lines):
            self.runs.append(Run(ctx.dll_programs[self.program], args, self.folder, env=env, name="run%d" % i))

    def finish(self):
        wait_all(self.runs, RUN_BOUND_S)
        for run in self.runs:
            if run.exit_code != self.exit_code:
                self.fail("%s: exit code %s, expected %d; output: %s"
                          % (run.describe() or "(no arguments)", run.exit_code, self.exit_code, run.output()))
        ticks, calls = [], []
        if os.path.exists(self.log):
            with open(self.log, "rb") as f:
                for line in f.read().decode("latin-1").splitlines():
                    tick, _, call = line.partition(" ")
                    ticks.append(int(tick))
                    calls.append(call)
        if calls != self.calls:
            self.fail("calls:\n  %s\nexpected:\n  %s" % ("\n  ".join(calls) or "(none)",
                                                          "\n  ".join(self.calls) or "(none)"))
        elif self.text_to_close_ms is not None and ticks[-1] - ticks[-2] < self.text_to_close_ms:
            self.fail("Close came %d ms after Text, expected at least %d" % (ticks[-1] - ticks[-2],
                                                                             self.text_to_close_ms))


def _program_folder(ctx, program):
    """The program with its private assembly: the stand-in and its manifest."""
    folder = ctx.program_folder(program + "-program", ctx.exe(program + ".exe"),
                                os.path.join(ctx.standin_dir, "Halyard.dll"),
                                os.path.join(ctx.standin_dir, "Stratowind.Halyard.manifest"))
    if not hasattr(ctx, "dll_programs"):
        ctx.dll_programs = {}
    ctx.dll_programs[program] = os.path.join(folder, program + ".exe")


class DllSession(Case):
    """brindlewave-dll --session with its input from a file: one Open, each
    event mapped once, SimRunning subscribed once, one Close at the end."""

    name = "brindlewave-dll --session: one connection, answers line by line"
    INPUT = "SimRunning\nSimRunning\ncom1 11830 118.30\r\ncom1 12150 121.50\n\nvor1 270\n"
    ANSWERS = [
        '{"line":1,"command":"SimRunning","sent":true,"code":2,"sim":"running"}',
        '{"line":2,"command":"SimRunning","sent":true,"code":2,"sim":"running"}',
        '{"line":3,"command":"com1","sent":true,"code":0}',
        '{"line":4,"command":"com1","sent":true,"code":0}',
        '{"line":6,"command":"vor1","sent":true,"code":0}',
    ]
    CALLS = [
        SESSION_OPEN, SUBSCRIBE, DISPATCH % 1,
        'Halyard_MapClientEventToSimEvent handle=ok event=1 name="COM_RADIO_SET" -> 0x00000000',
        "Halyard_TransmitClientEvent handle=ok object=0 event=1 data=0x00011830 group=1 flags=0x10 -> 0x00000000",
        text_call("Tuning COM 1 to 118.30..."),
        "Halyard_TransmitClientEvent handle=ok object=0 event=1 data=0x00012150 group=1 flags=0x10 -> 0x00000000",
        text_call("Tuning COM 1 to 121.50..."),
        'Halyard_MapClientEventToSimEvent handle=ok event=5 name="VOR1_SET" -> 0x00000000',
        "Halyard_TransmitClientEvent handle=ok object=0 event=5 data=0x0000010e group=1 flags=0x10 -> 0x00000000",
        text_call("Course on VOR 1 will be set to 270"),
        CLOSE,
    ]

    def launch(self, ctx):
        self.folder = ctx.scratch("dll-session")
        self.log = os.path.join(self.folder, "standin.log")
        input_path = os.path.join(self.folder, "commands.txt")
        with open(input_path, "w", newline="") as f:
            f.write(self.INPUT)
        env = {"HALYARD_STANDIN_RECORDS": sim_event(1), "HALYARD_STANDIN_LOG": windows_path(self.log)}
        self.run = Run(ctx.dll_program, ["--session"], self.folder, env=env, name="session", stdin_path=input_path)

    def finish(self):
        if self.run.wait(RUN_BOUND_S) != 0:
            self.fail("session: exit code %s, expected 0" % self.run.exit_code)
        answers = self.run.output().splitlines()
        if answers != self.ANSWERS:
            self.fail("answers:\n  %s\nexpected:\n  %s" % ("\n  ".join(answers), "\n  ".join(self.ANSWERS)))
        calls = []
        if os.path.exists(self.log):
            with open(self.log, "rb") as f:
                calls = [line.partition(" ")[2] for line in f.read().decode("latin-1").splitlines()]
        if calls != self.CALLS:
            self.fail("calls:\n  %s\nexpected:\n  %s" % ("\n  ".join(calls) or "(none)", "\n  ".join(self.CALLS)))


def batches(ctx):
    # The program with its private assembly: the stand-in and its manifest.
    _program_folder(ctx, "brindlewave-dll")
    ctx.dll_program = ctx.dll_programs["brindlewave-dll"]
    return [[DllRow(*row) for row in ROWS] + [DllSession()]]


# The windowless twin: the same calls and exit codes in the GUI subsystem.
WINDOWLESS_ROWS = ("radio", "SimRunning answered running", "failed Open", "wrong argument count", "Event")


def windowless_batches(ctx):
    _program_folder(ctx, "brindlewave-dllw")
    return [[DllRow(*row, program="brindlewave-dllw") for row in ROWS if row[0] in WINDOWLESS_ROWS]]


GROUP = Group("brindlewave-dll.exe", batches)
GROUP_W = Group("brindlewave-dllw.exe", windowless_batches)
