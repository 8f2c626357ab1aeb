"""Brindlewave from Python, with the standard library alone.

Two ways to reach the simulator, with one interface:

    import brindlewave

    # A hub that runs already (brindlewave-direct --serve), shared with other
    # programs: over TCP (127.0.0.1, port 21830 unless given) ...
    with brindlewave.Hub() as sim:
        print(sim.send("com1 11830 118.30"))
    # ... or, on Windows, over its named pipe.
    with brindlewave.Hub(pipe=r"\\\\.\\pipe\\Brindlewave") as sim:
        print(sim.send("SimRunning")["code"])

    # A session of this program's own (brindlewave-direct --session).
    with brindlewave.Session("brindlewave-direct.exe") as sim:
        sim.send('LoadFlight "C:\\\\My Flights\\\\a.flt"')

send(line) writes one command line and returns its answer as a dict
({"line": 1, "command": "com1", "sent": True, "code": 0}). Lines without
"line" (watch and connection lines) are kept for events(), or handed to
on_event as they are read. A hub or session that is gone raises HubLost.
"""
import json
import os
import queue
import socket
import subprocess
import threading
import time

__all__ = ["Hub", "Session", "HubLost", "stop_hub", "DEFAULT_PORT", "DEFAULT_PIPE"]

DEFAULT_PORT = 21830
DEFAULT_PIPE = r"\\.\pipe\Brindlewave"


class HubLost(ConnectionError):
    """The hub or the session closed the connection, or cannot be reached."""


class _SocketLines:
    def __init__(self, host, port, timeout):
        try:
            self._sock = socket.create_connection((host, port), timeout=timeout)
        except OSError as e:
            raise HubLost("no hub at %s port %d: %s" % (host, port, e)) from e
        self._buffer = b""

    def write(self, data):
        self._sock.sendall(data)

    def readline(self, timeout):
        while b"\n" not in self._buffer:
            self._sock.settimeout(timeout)
            try:
                chunk = self._sock.recv(65536)
            except (socket.timeout, BlockingIOError):  # a time-out of 0 makes the socket non-blocking
                return None
            except OSError:
                chunk = b""
            if not chunk:
                return b""
            self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line + b"\n"

    def close(self):
        self._sock.close()


class _PipeLines:
    # One handle serves both ways: Windows carries out a handle's plain reads
    # and writes one at a time, so nothing reads ahead on a thread; a wait
    # with a time limit looks at the pipe first.
    def __init__(self, path):
        try:
            self._file = open(path, "r+b", buffering=0)
        except OSError as e:
            raise HubLost("no hub at %s: %s" % (path, e)) from e
        self._buffer = b""

    def write(self, data):
        self._file.write(data)

    def _available(self):
        import ctypes
        import msvcrt

        handle = msvcrt.get_osfhandle(self._file.fileno())
        count = ctypes.c_ulong(0)
        ok = ctypes.windll.kernel32.PeekNamedPipe(ctypes.c_void_p(handle), None, 0, None, ctypes.byref(count), None)
        return count.value if ok else -1

    def readline(self, timeout):
        deadline = None if timeout is None else time.monotonic() + timeout
        while b"\n" not in self._buffer:
            if deadline is not None:
                while self._available() == 0:
                    if time.monotonic() >= deadline:
                        return None
                    time.sleep(0.01)
            try:
                chunk = self._file.read(65536)
            except OSError:
                chunk = b""
            if not chunk:
                return b""
            self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line + b"\n"

    def close(self):
        self._file.close()


class _ProcessLines:
    def __init__(self, command, cwd):
        try:
            self._process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=cwd)
        except OSError as e:
            raise HubLost("cannot start %s: %s" % (command[0], e)) from e
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._process.stdout:
            self._lines.put(line)
        self._lines.put(b"")

    def write(self, data):
        try:
            self._process.stdin.write(data)
            self._process.stdin.flush()
        except OSError as e:
            raise HubLost("the session has ended: %s" % e) from e

    def readline(self, timeout):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            return None
        if line == b"":
            self._lines.put(b"")  # the end stays the end
        return line

    def close(self, timeout=30):
        try:
            self._process.stdin.close()
        except OSError:
            pass
        try:
            code = self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            self._process.kill()
            code = self._process.wait()
        self._reader.join(timeout)
        self._process.stdout.close()
        return code

    @property
    def process(self):
        return self._process


class _Client:
    def __init__(self, lines, timeout, on_event):
        self._lines = lines
        self._timeout = timeout
        self._on_event = on_event
        self._events = []
        self._last_error = None
        self._lock = threading.Lock()

    def _next(self, timeout):
        raw = self._lines.readline(timeout)
        if raw is None:
            return None
        if raw == b"":
            why = "the connection was closed"
            if self._last_error:
                why += ": " + self._last_error
            raise HubLost(why)
        message = json.loads(raw.decode("utf-8", "replace"))
        if "error" in message and "line" not in message:
            self._last_error = message["error"]
        return message

    def _keep(self, message):
        if self._on_event is not None:
            self._on_event(message)
        else:
            self._events.append(message)

    def send(self, line):
        """Carries out one command line; returns its answer as a dict."""
        if "\n" in line or "\r" in line:
            raise ValueError("one command a line: %r holds a line break" % line)
        with self._lock:
            try:
                self._lines.write(line.encode("mbcs" if os.name == "nt" else "latin-1", "replace") + b"\n")
            except OSError as e:
                raise HubLost("the connection was closed: %s" % e) from e
            while True:
                message = self._next(self._timeout)
                if message is None:
                    raise HubLost("no answer within %s s" % self._timeout)
                if "line" in message:
                    return message
                self._keep(message)

    def events(self, timeout=0.0):
        """Yields the lines without "line" (watch and connection lines) read
        so far, then those that come, until none comes within timeout s."""
        while True:
            with self._lock:
                if not self._events:
                    message = self._next(timeout)
                    if message is None:
                        return
                    if "line" in message:
                        continue  # an answer nobody waits for
                    self._events.append(message)
                message = self._events.pop(0)
            yield message

    def close(self):
        self._lines.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Hub(_Client):
    """A client of a running hub: TCP on host:port, or the named pipe `pipe`
    (Windows only). `timeout`: seconds an answer may take."""

    def __init__(self, port=DEFAULT_PORT, host="127.0.0.1", pipe=None, timeout=30.0, on_event=None):
        lines = _PipeLines(pipe) if pipe else _SocketLines(host, port, timeout)
        super().__init__(lines, timeout, on_event)


class Session(_Client):
    """A session of its own: starts `program --session` (or `command`, a list),
    in `cwd`. close() ends its input and returns its exit code."""

    def __init__(self, program="brindlewave-direct.exe", command=None, cwd=None, timeout=30.0, on_event=None):
        command = list(command) if command else [program, "--session"]
        super().__init__(_ProcessLines(command, cwd), timeout, on_event)

    def close(self):
        return self._lines.close()

    @property
    def process(self):
        return self._lines.process


def stop_hub(pid):
    """Stops the hub of process `pid` as Ctrl+C would (Windows): the hub
    closes its clients and the simulator connection, and exits with 0."""
    import ctypes

    kernel32 = ctypes.windll.kernel32
    event = kernel32.OpenEventW(0x0002, False, "Local\\Brindlewave-hub-stop-%d" % pid)  # EVENT_MODIFY_STATE
    if not event:
        raise HubLost("no hub runs as process %d" % pid)
    try:
        kernel32.SetEvent(event)
    finally:
        kernel32.CloseHandle(event)
