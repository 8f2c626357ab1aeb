"""The hub's WebSocket (GET /session) against a real client library
(Debian's python3-websockets), the hub under Wine against a halyard-peer:
text messages in and out, fragments, ping, the close handshake, and the
frames RFC 6455 has refused: binary, invalid UTF-8, unmasked, oversized.
A refused message reaches nobody: the peer gets no message from it."""
import asyncio
import os
import socket
import struct
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import web_hub  # noqa: E402

import websockets  # noqa: E402

BOUND_S = 20
COM1 = "com1 11830 118.30"
COM1_ANSWER = '{"line":%d,"command":"com1","sent":true,"code":0}'
# The peer's messages for one com1 line once the connection is open and
# the event mapped: the transmit and the shown text.
COM1_MESSAGES = 2


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, BOUND_S * 2))


def raw_upgrade(port, receive_buffer=None):
    """A socket past the upgrade (101), for frames the library would not send."""
    s = socket.socket()
    s.settimeout(BOUND_S)
    if receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    s.connect(("127.0.0.1", port))
    s.sendall(web_hub.upgrade_head(port).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += s.recv(1)
    assert head.startswith(b"HTTP/1.1 101"), head
    return s


def read_close_code(s):
    """The close code of the next frame the server sends, which must be a close."""
    first = s.recv(2, socket.MSG_WAITALL)
    assert len(first) == 2 and first[0] & 0x0F == 0x8, first
    assert first[1] & 0x80 == 0, "a server's frame is not masked"
    payload = s.recv(first[1] & 0x7F, socket.MSG_WAITALL)
    return struct.unpack(">H", payload[:2])[0]


@unittest.skipUnless(os.path.exists(os.path.join(web_hub.BIN, "brindlewave-direct.exe")), "BW_TEST_BIN names no build")
class WebSocketTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hub = web_hub.WebHub()
        cls.url = "ws://127.0.0.1:%d/session" % cls.hub.port
        # The first line opens the connection and maps COM_RADIO_SET: later
        # com1 lines each bring exactly COM1_MESSAGES messages.
        run(cls.one_line(COM1))
        cls.hub.peer.wait_messages(4)

    @classmethod
    def tearDownClass(cls):
        cls.hub.end()

    @classmethod
    async def one_line(cls, line):
        async with websockets.connect(cls.url) as ws:
            await ws.send(line)
            return await ws.recv()

    def assert_nothing_reached_the_peer_then_a_line_does(self, before):
        time.sleep(0.5)
        self.assertEqual(len(self.hub.peer.messages()), before, "a refused message reached the simulator")
        self.assertEqual(run(self.one_line(COM1)), COM1_ANSWER % 1)
        self.assertEqual(len(self.hub.peer.wait_messages(before + COM1_MESSAGES)), before + COM1_MESSAGES)

    def test_each_text_message_is_one_line_and_each_answer_one_message(self):
        async def talk():
            async with websockets.connect(self.url) as ws:
                await ws.send(COM1)
                first = await ws.recv()
                await ws.send("a b c d")
                second = await ws.recv()
                # A trailing line ending is the line's own, not a second line.
                await ws.send(COM1 + "\r\n")
                third = await ws.recv()
                return first, second, third
        before = len(self.hub.peer.messages())
        first, second, third = run(talk())
        self.assertEqual(first, COM1_ANSWER % 1)
        self.assertEqual(second, '{"line":2,"command":"a","sent":false,"code":0,'
                                 '"error":"line refused: more than three words"}')
        self.assertEqual(third, COM1_ANSWER % 3)
        self.assertEqual(len(self.hub.peer.wait_messages(before + 2 * COM1_MESSAGES)), before + 2 * COM1_MESSAGES)

    def test_a_fragmented_message_is_one_line(self):
        async def talk():
            async with websockets.connect(self.url) as ws:
                await ws.send(["com1 11", "830 ", "118.30"])
                return await ws.recv()
        self.assertEqual(run(talk()), COM1_ANSWER % 1)

    def test_ping_is_answered_and_the_close_handshake_completes(self):
        async def talk():
            ws = await websockets.connect(self.url)
            pong = await ws.ping(b"are you there")
            await asyncio.wait_for(pong, BOUND_S)
            await ws.close()
            return ws.close_code
        self.assertEqual(run(talk()), 1000)

    def test_watch_lines_come_as_messages(self):
        async def talk():
            async with websockets.connect(self.url) as ws:
                await ws.send("Watch Pause")
                return await ws.recv()
        # The peer plays no Pause: what comes is the subscription's answer
        # or the connection line; either way one whole JSON object.
        answer = run(talk())
        self.assertTrue(answer.startswith("{") and answer.endswith("}"), answer)

    def test_refused_frames_close_with_their_code_and_reach_nobody(self):
        cases = [
            ("binary", lambda ws: ws.send(COM1.encode()), 1003),
            ("two lines", lambda ws: ws.send(COM1 + "\n" + COM1), 1008),
            ("oversized", lambda ws: ws.send("Message " + "x" * 5000), 1009),
            ("invalid UTF-8", lambda ws: ws.write_frame(True, 0x1, b"com1 \xff\xfe 118.30"), 1007),
        ]
        for name, send, code in cases:
            with self.subTest(name):
                async def talk():
                    ws = await websockets.connect(self.url, max_size=None)
                    await send(ws)
                    with self.assertRaises(websockets.ConnectionClosed):
                        await ws.recv()
                    return ws.close_code
                before = len(self.hub.peer.messages())
                self.assertEqual(run(talk()), code)
                self.assert_nothing_reached_the_peer_then_a_line_does(before)

    def test_an_unmasked_client_frame_is_a_protocol_error(self):
        before = len(self.hub.peer.messages())
        with raw_upgrade(self.hub.port) as s:
            line = COM1.encode()
            s.sendall(bytes([0x81, len(line)]) + line)  # no mask bit
            self.assertEqual(read_close_code(s), 1002)
        self.assert_nothing_reached_the_peer_then_a_line_does(before)

    def test_an_oversized_request_head_is_refused(self):
        status, _, _ = web_hub.http_request(self.hub.port, web_hub.upgrade_head(
            self.hub.port, extra="X-Filler: %s\r\n" % ("y" * 10000)))
        self.assertEqual(status, 431)

    def test_a_client_that_stalls_in_its_request_is_closed(self):
        with socket.create_connection(("127.0.0.1", self.hub.port), timeout=BOUND_S + 10) as s:
            s.sendall(b"GET /session HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.hub.port)
            start = time.monotonic()
            self.assertEqual(s.recv(100), b"")  # closed without an answer
            self.assertLess(time.monotonic() - start, BOUND_S)

    def test_a_page_that_stops_reading_is_cut_off_and_the_others_go_on(self):
        # Lines sent, answers never read: once about a megabyte of answers
        # waits for it, the hub closes it; the others are served on.
        with raw_upgrade(self.hub.port, receive_buffer=4096) as quiet:
            # Each answer names the line's first word: 4 KB answers.
            line = b"w" * 4000 + b" x y z"
            frames = (bytes([0x81, 0x80 | 126]) + struct.pack(">H", len(line)) + b"\0\0\0\0" + line) * 10
            try:
                for _ in range(200):
                    quiet.sendall(frames)
                    if any(l.get("why") == "answers not read" for l in self.hub.log):
                        break
            except OSError:
                pass  # cut off while sending
            self.assertIsNotNone(self.hub.wait_log(lambda l: l.get("why") == "answers not read", BOUND_S))
        self.assertEqual(run(self.one_line(COM1)), COM1_ANSWER % 1)


@unittest.skipUnless(os.path.exists(os.path.join(web_hub.BIN, "brindlewave-direct.exe")), "BW_TEST_BIN names no build")
class ClientLimitTest(unittest.TestCase):
    def test_web_clients_count_among_the_hubs_64(self):
        hub = web_hub.WebHub()
        self.addCleanup(hub.end)
        url = "ws://127.0.0.1:%d/session" % hub.port

        async def fill():
            tcp = socket.create_connection(("127.0.0.1", hub.hub_port), timeout=BOUND_S)
            sockets = [await websockets.connect(url) for _ in range(63)]
            for ws in sockets[:1]:
                await ws.send("a b c d")
                await ws.recv()
            extra = await websockets.connect(url)
            refusal = await extra.recv()
            with self.assertRaises(websockets.ConnectionClosed):
                await extra.recv()
            code = extra.close_code
            for ws in sockets:
                await ws.close()
            tcp.close()
            return refusal, code
        refusal, code = run(fill())
        self.assertEqual(refusal, '{"error":"too many clients: the hub serves 64 at once"}')
        self.assertEqual(code, 1013)


if __name__ == "__main__":
    unittest.main()
