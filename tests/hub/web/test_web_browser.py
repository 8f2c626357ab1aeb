"""The shipped page in a real browser: Debian's headless Chromium (driven by
press.js) loads http://127.0.0.1:PORT/ from a hub under Wine, presses the
COM 1 row's button, and the halyard-peer records exactly the messages of
"com1 11830 118.30"; a page from another origin (a second loopback port)
cannot open the hub's WebSocket."""
import json
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "vm32"))
import foreign_page  # noqa: E402
import web_hub  # noqa: E402
import wire  # noqa: E402

BOUND_S = 120
CHROMIUM = "/usr/bin/chromium"
DRIVER = os.path.join(HERE, "node_modules", "playwright-core")


def com1_messages():
    return [wire.open_message(1, "Brindlewave"),
            wire.event_name_message(wire.MAP_CLIENT_EVENT_TO_SIM_EVENT, 2, 1, "COM_RADIO_SET"),
            wire.transmit_message(3, 0, 1, 0x11830, 1, 0x10),
            wire.shown_text(4, "Tuning COM 1 to 118.30...")]


@unittest.skipUnless(os.path.exists(os.path.join(web_hub.BIN, "brindlewave-direct.exe")), "BW_TEST_BIN names no build")
class BrowserTest(unittest.TestCase):
    def test_the_com1_button_sends_its_bytes_and_another_origin_is_refused(self):
        # Chromium and the driver are in scripts/setup.sh's list: missing, it fails.
        self.assertTrue(os.path.exists(CHROMIUM), "no Chromium: run scripts/setup.sh")
        self.assertTrue(os.path.isdir(DRIVER), "no playwright-core: run scripts/setup.sh")
        hub = web_hub.WebHub()
        self.addCleanup(hub.end)
        foreign = foreign_page.ForeignPage(hub.port)
        self.addCleanup(foreign.close)
        run = subprocess.run([shutil.which("node") or "node", os.path.join(HERE, "press.js"),
                              "http://127.0.0.1:%d/" % hub.port, foreign.url, "1"],
                             capture_output=True, text=True, timeout=BOUND_S, cwd=HERE)
        self.assertEqual(run.returncode, 0, run.stderr)
        result = json.loads(run.stdout)
        self.assertEqual(result["answers"], ['{"line":1,"command":"com1","sent":true,"code":0}'])
        self.assertEqual(hub.peer.wait_messages(4), com1_messages())
        self.assertTrue(result["foreign"].startswith("refused"), result["foreign"])
        self.assertIsNotNone(hub.wait_log(lambda line: line.get("event") == "web_refused" and line["status"] == 403))
        self.assertEqual(len(hub.peer.messages()), 4, "the foreign page's line reached the simulator")


if __name__ == "__main__":
    unittest.main()
