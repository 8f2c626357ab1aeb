"""brindlewave-doctor, the shipped 32-bit program: against the 32-bit
halyard-peer on a pipe of its own, with nobody to talk to, and finding the
stand-in Halyard.dll as a private assembly beside brindlewave-dll. Its JSON
report is read with Python's JSON reader."""
import json
import os

from suite import Case, Group
from wine import Peer, Run, wait_all

RUN_BOUND_S = 90
DEFAULT_PIPE = "\\\\.\\pipe\\Marrow Skyvault\\Halyard"


def _report(run):
    """The report: the one output line that is a JSON object (Wine may add
    lines of its own to the same file)."""
    for line in run.output().splitlines():
        if line.startswith("{"):
            return json.loads(line)
    return None


def _write_config(folder, text):
    with open(os.path.join(folder, "Halyard.cfg"), "w", newline="") as f:
        f.write(text)


def _attempts(report):
    return ["%s %s %s %d" % (a["transport"], a["target"], a["outcome"], a["error"]) for a in report["attempts"]]


class DoctorCase(Case):
    """The doctor with --json in a folder of its own; `expect` checks the
    report."""

    def __init__(self, name, exit_code, args=()):
        super().__init__()
        self.name = "brindlewave-doctor " + name
        self.exit_code = exit_code
        self.args = ["--json"] + list(args)
        self.run = None

    def program(self, ctx):
        return ctx.exe("brindlewave-doctor.exe")

    def launch(self, ctx):
        self.folder = getattr(self, "folder", None) or ctx.scratch(self.name)
        self.prepare()
        self.run = Run(self.program(ctx), self.args, self.folder, name="doctor")

    def prepare(self):
        pass

    def finish(self):
        wait_all([self.run], RUN_BOUND_S)
        if self.run.exit_code != self.exit_code:
            self.fail("exit code %s, expected %d: %s" % (self.run.exit_code, self.exit_code, self.run.output()))
        report = _report(self.run)
        if report is None:
            self.fail("no JSON report in: " + self.run.output())
            return
        self.expect(report)

    def expect(self, report):
        pass


class AgainstPeer(DoctorCase):
    def __init__(self):
        super().__init__("against halyard-peer on a configured pipe", 0)
        self.peer = None

    def start(self, ctx):
        self.folder = ctx.scratch(self.name)
        self.peer = Peer(ctx.exe("halyard-peer.exe"), self.folder,
                         ["--pipe-name", "vm32-doctor", "--no-tcp", "--max-sessions", "1", "--timeout-ms", "180000"])

    def prepare(self):
        if self.peer.wait_ready(120) is None:
            self.fail("halyard-peer did not get ready: " + self.peer.raw_log())
        _write_config(self.folder, "[Halyard]\r\nPort=vm32-doctor\r\n")

    def expect(self, report):
        if _attempts(report) != ["pipe \\\\.\\pipe\\vm32-doctor connected 0"]:
            self.fail("attempts: %s" % _attempts(report))
        if report["connected"] is not True or report["sim"] != "running" or report["sim_data"] != 1:
            self.fail("connected %s, sim %s, sim_data %s" % (report["connected"], report["sim"], report["sim_data"]))
        self.peer.run.wait(30)
        received = [(line.get("type"), line.get("client_name") or line.get("system_event_name"))
                    for line in self.peer.lines() if line.get("event") == "message"]
        if received != [("Open", "Brindlewave Doctor"), ("SubscribeToSystemEvent", "sim")]:
            self.fail("the peer received %s" % received)


class Nobody(DoctorCase):
    def __init__(self):
        super().__init__("with nobody to talk to", 2)

    def prepare(self):
        _write_config(self.folder, "[Halyard]\r\nPort=vm32-doctor-nobody\r\n")

    def expect(self, report):
        expected = ["pipe \\\\.\\pipe\\vm32-doctor-nobody failed 2", "ipv6 [::1], no port skipped 0",
                    "ipv4 127.0.0.1, no port skipped 0", "pipe %s failed 2" % DEFAULT_PIPE]
        if _attempts(report) != expected:
            self.fail("attempts: %s" % _attempts(report))
        if report["connected"] is not False or report["sim"] is not None:
            self.fail("connected %s, sim %s" % (report["connected"], report["sim"]))
        if not any("Port names a pipe that nobody serves" in p["problem"] for p in report["problems"]):
            self.fail("problems: %s" % report["problems"])


class FindsLibrary(DoctorCase):
    def __init__(self):
        super().__init__("finds the stand-in Halyard.dll beside brindlewave-dll", 2, ["--no-probe"])

    def program(self, ctx):
        return os.path.join(self.folder, "brindlewave-doctor.exe")

    def start(self, ctx):
        self.folder = ctx.program_folder(self.name, ctx.exe("brindlewave-doctor.exe"),
                                         ctx.exe("brindlewave-dll.exe"),
                                         os.path.join(ctx.standin_dir, "Halyard.dll"),
                                         os.path.join(ctx.standin_dir, "Stratowind.Halyard.manifest"))
        _write_config(self.folder, "[Halyard]\r\nPort=vm32-doctor-nobody\r\n")

    def expect(self, report):
        library = report["library"]
        if not library["found"] or not library["path"].lower().endswith("\\halyard.dll"):
            self.fail("library: %s" % library)
        elif library["version"] != "4.0.1826.0" or "private assembly Stratowind.Halyard" not in library["how"]:
            self.fail("library: %s" % library)


def batches(ctx):
    return [[AgainstPeer(), Nobody(), FindsLibrary()]]


GROUP = Group("brindlewave-doctor.exe", batches, required=False)
