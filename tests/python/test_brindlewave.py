"""brindlewave.py against the programs of the x86-64 test build under Wine:
a hub (brindlewave-direct --serve) reached over TCP by native Python, and a
session the module starts itself. No simulator: the hub's folder has a
Halyard.cfg that points at a loopback port where nobody listens, so lines
are answered at once or with "no connection".

Environment: BW_TEST_BIN (the test build's bin folder) and WINEPREFIX.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
import brindlewave  # noqa: E402

WINE = "/usr/lib/wine/wine64"
BIN = os.environ.get("BW_TEST_BIN", "")
PROGRAM = os.path.join(BIN, "brindlewave-direct.exe")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def nobody_config(folder):
    with open(os.path.join(folder, "Halyard.cfg"), "w", newline="\r\n") as f:
        f.write("[Halyard]\nProtocol=IPv4\nAddress=127.0.0.2\nPort=%d\n" % free_port())


class HubUnderWine:
    def __init__(self, folder):
        self.process = subprocess.Popen([WINE, PROGRAM, "--serve", "--port", "0", "--no-pipe"], cwd=folder,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        line = self.process.stderr.readline()
        self.listening = json.loads(line)
        self.port = self.listening["port"]

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(30)
        self.process.stderr.close()


@unittest.skipUnless(os.path.exists(PROGRAM), "BW_TEST_BIN names no test build")
class HubClientTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="bw-python-")
        nobody_config(self.folder)
        self.hub = HubUnderWine(self.folder)
        self.addCleanup(self.hub.end)

    def test_send_returns_each_answer_as_a_dict_with_the_clients_own_numbers(self):
        self.assertEqual(self.hub.listening["event"], "listening")
        with brindlewave.Hub(port=self.hub.port) as a, brindlewave.Hub(port=self.hub.port) as b:
            self.assertEqual(a.send("a b c d"), {"line": 1, "command": "a", "sent": False, "code": 0,
                                                 "error": "line refused: more than three words"})
            self.assertEqual(b.send("b c d e")["line"], 1)
            refused = a.send("Event XPNDR_SET 1.5")
            self.assertEqual((refused["line"], refused["code"]), (2, 2))
            self.assertTrue(refused["error"].startswith("line refused: event value"), refused)
            answer = b.send("com1 11830 118.30")
            self.assertEqual((answer["line"], answer["sent"], answer["error"]), (2, False, "no connection"))
            self.assertEqual(list(a.events()), [])

    def test_a_line_break_in_a_line_is_refused_before_sending(self):
        with brindlewave.Hub(port=self.hub.port) as a:
            with self.assertRaises(ValueError):
                a.send("com1 11830\nSimRunning")
            self.assertEqual(a.send("x y z w")["line"], 1)

    def test_a_lost_hub_raises_hub_lost(self):
        with brindlewave.Hub(port=self.hub.port, timeout=20) as a:
            self.assertEqual(a.send("x y z w")["line"], 1)
            self.hub.end()
            with self.assertRaises(brindlewave.HubLost):
                a.send("x y z w")
        with self.assertRaises(brindlewave.HubLost):
            brindlewave.Hub(port=self.hub.port)


@unittest.skipUnless(os.path.exists(PROGRAM), "BW_TEST_BIN names no test build")
class SessionClientTest(unittest.TestCase):
    def test_a_session_of_its_own_answers_and_ends_with_zero(self):
        folder = tempfile.mkdtemp(prefix="bw-python-")
        nobody_config(folder)
        session = brindlewave.Session(command=[WINE, PROGRAM, "--session"], cwd=folder)
        self.assertEqual(session.send("a b c d")["line"], 1)
        self.assertEqual(session.send("x y z w")["line"], 2)
        self.assertEqual(session.close(), 0)


if __name__ == "__main__":
    unittest.main()
