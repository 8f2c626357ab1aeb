"""Running the 32-bit Windows programs under Wine inside the VM."""
import json
import os
import subprocess
import time

# The prefix made when the image was built (WINEARCH=win32).
ENV = dict(os.environ,
           WINEPREFIX="/root/.wine",
           WINEARCH="win32",
           WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=d")


def windows_path(path):
    """Wine's drive Z: is the guest's root folder."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Run:
    """One Windows process; its output goes to a file beside its folder so a
    chatty program cannot block on a full pipe. Its input is empty, or the
    file stdin_path. With netns it runs in that network namespace."""

    def __init__(self, exe, args, cwd, env=None, name=None, stdin_path=None, netns=None):
        self.args = list(args)
        self.output_path = os.path.join(cwd, (name or os.path.basename(exe)) + ".out")
        self._output = open(self.output_path, "ab")
        merged = dict(ENV)
        merged.update(env or {})
        self.started = time.monotonic()
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        command = ["wine", exe] + self.args
        if netns:
            command = ["ip", "netns", "exec", netns] + command
        self.process = subprocess.Popen(command, cwd=cwd, env=merged,
                                        stdin=stdin, stdout=self._output,
                                        stderr=subprocess.STDOUT)
        if stdin_path:
            stdin.close()
        self.exit_code = None
        self.elapsed = None

    def wait(self, timeout):
        """The exit code, or None when the process is still running after
        timeout seconds (it is then killed)."""
        try:
            self.exit_code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            self.exit_code = None
        self.elapsed = time.monotonic() - self.started
        self._output.close()
        return self.exit_code

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        return self.wait(10)

    def output(self):
        with open(self.output_path, "rb") as f:
            return f.read().decode("latin-1")

    def describe(self):
        return " ".join(repr(a) if (" " in a or not a) else a for a in self.args)


def wait_all(runs, timeout):
    deadline = time.monotonic() + timeout
    for run in runs:
        run.wait(max(0.0, deadline - time.monotonic()))


class Peer:
    """halyard-peer with its JSON log in its working folder."""

    def __init__(self, exe, folder, args, env=None, netns=None):
        self.folder = folder
        self.log_path = os.path.join(folder, "peer.log")
        self.run = Run(exe, list(args) + ["--log", "peer.log"], folder, env=env, name="halyard-peer", netns=netns)

    def wait_ready(self, timeout):
        """The "listening" line once every listener is up, else None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.lines()
            if any(line.get("event") == "ready" for line in lines):
                return next(line for line in lines if line.get("event") == "listening")
            if self.run.process.poll() is not None:
                return None
            time.sleep(0.2)
        return None

    def lines(self):
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode("ascii")
        except FileNotFoundError:
            return []
        # The last line may still be on its way.
        return [json.loads(line) for line in text.splitlines() if line.endswith("}")]

    def raw_log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return "(no log)"
