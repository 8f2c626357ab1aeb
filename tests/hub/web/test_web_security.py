"""Who may reach the hub's web listener, and which files: every refusal with
its status, and nothing carried out for any of them (the peer gets no
message, the hub admits no client). The hub under Wine against a
halyard-peer; requests are written byte by byte, so each spelling reaches
the hub as written."""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import web_hub  # noqa: E402

ALLOWED_ORIGIN = "http://127.0.0.1:1234"
SECRET = b"secret beside the panels\n"
PANEL_FILES = {
    "knobs/com.js": b"// a knob\n",
    "data.json": b"{}",
    "style.css": b"body{}",
    "pic.png": b"\x89PNG\r\n\x1a\n",
    "pic.svg": b"<svg xmlns='http://www.w3.org/2000/svg'/>",
    "notes": b"plain",
}
# Every spelling that would leave the folder or reach something that is not
# one of its files, or a file that is not there.
NOT_FOUND = [
    "/../Halyard.cfg",
    "/knobs/../../Halyard.cfg",
    "/%2e%2e/Halyard.cfg",
    "/%2E%2E%2FHalyard.cfg",
    "/..%2fHalyard.cfg",
    "/.%2e/Halyard.cfg",
    "/%252e%252e/Halyard.cfg",
    "/..\\Halyard.cfg",
    "/..%5cHalyard.cfg",
    "/knobs%5c..%5c..%5cHalyard.cfg",
    "/./index.html",
    "//index.html",
    "/C:/windows/win.ini",
    "/C:%5cwindows%5cwin.ini",
    "/c:index.html",
    "/Z:/etc/passwd",
    "/%5c%5c127.0.0.1%5cc$%5cwindows%5cwin.ini",
    "/index.html::$DATA",
    "/index.html:stream",
    "/CON",
    "/nul",
    "/NUL.txt",
    "/com1",
    "/COM1.js",
    "/aux.html",
    "/prn",
    "/lpt9.txt",
    "/conin$",
    "/knobs/CON",
    "/index.html.",
    "/index.html%20",
    "/index.html%2e",
    "/index.html%20.",
    "/index.html%00.txt",
    "/index.html%",
    "/index.html%zz",
    "/knobs",
    "/missing.html",
    "/outside.txt",
    "/outside-folder/secret.txt",
    "/index.html?x=/../Halyard.cfg&y",  # the query is not the path: found...
]
METHODS = ["POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE", "PROPFIND"]


@unittest.skipUnless(os.path.exists(os.path.join(web_hub.BIN, "brindlewave-direct.exe")), "BW_TEST_BIN names no build")
class LocalRequestsTest(unittest.TestCase):
    admitted = 0  # WebSocket clients admitted on purpose

    @classmethod
    def setUpClass(cls):
        cls.hub = web_hub.WebHub(["--allow-origin", ALLOWED_ORIGIN], files=PANEL_FILES)
        secret_folder = os.path.join(cls.hub.folder, "secret")
        os.makedirs(secret_folder)
        with open(os.path.join(secret_folder, "secret.txt"), "wb") as f:
            f.write(SECRET)
        os.symlink(os.path.join(secret_folder, "secret.txt"), os.path.join(cls.hub.panels, "outside.txt"))
        os.symlink(secret_folder, os.path.join(cls.hub.panels, "outside-folder"))
        cls.port = cls.hub.port

    @classmethod
    def tearDownClass(cls):
        cls.hub.end()

    def tearDown(self):
        time.sleep(0.2)
        self.assertEqual(self.hub.peer.messages(), [], "a refused request reached the simulator")
        self.assertEqual(len([line for line in self.hub.log if line.get("event") == "client"]), self.admitted,
                         "a refused request became a hub client")

    def test_the_pages_are_served_with_their_types_and_the_safety_headers(self):
        cases = [("/", "text/html; charset=utf-8"), ("/index.html", "text/html; charset=utf-8"),
                 ("/index.js", "text/javascript; charset=utf-8"), ("/knobs/com.js", "text/javascript; charset=utf-8"),
                 ("/knobs/com%2ejs", "text/javascript; charset=utf-8"), ("/style.css", "text/css; charset=utf-8"),
                 ("/data.json", "application/json"), ("/pic.png", "image/png"), ("/pic.svg", "image/svg+xml"),
                 ("/notes", "application/octet-stream"), ("/index.html?key=1", "text/html; charset=utf-8")]
        for path, content_type in cases:
            with self.subTest(path):
                status, headers, body = web_hub.get(self.port, path)
                self.assertEqual((status, headers.get("content-type")), (200, content_type))
                self.assertEqual(headers.get("x-content-type-options"), "nosniff")
                self.assertIn("default-src 'self'", headers.get("content-security-policy", ""))
                expected = PANEL_FILES.get(path.lstrip("/").replace("%2e", "."))
                if expected is not None:
                    self.assertEqual(body, expected)
        status, headers, body = web_hub.get(self.port, "/", method="HEAD")
        self.assertEqual((status, body), (200, b""))
        self.assertGreater(int(headers["content-length"]), 0)

    def test_paths_outside_the_folder_or_not_plain_files_are_404(self):
        for path in NOT_FOUND[:-1]:
            with self.subTest(path):
                status, headers, body = web_hub.get(self.port, path)
                self.assertEqual(status, 404)
                self.assertNotIn(SECRET, body)
                self.assertNotIn(b"Halyard", body)
                self.assertEqual(headers.get("x-content-type-options"), "nosniff")
        self.assertEqual(web_hub.get(self.port, NOT_FOUND[-1])[0], 200)

    def test_a_host_that_is_not_the_hubs_is_421(self):
        p = self.port
        for host in ["", "evil.example", "evil.example:%d" % p, "127.0.0.1", "127.0.0.1:%d" % (p + 1),
                     "localhost.evil.example:%d" % p, "127.0.0.2:%d" % p, "0.0.0.0:%d" % p, "[::2]:%d" % p]:
            with self.subTest(host):
                self.assertEqual(web_hub.get(p, "/", host=host)[0], 421)
        # Two Host headers: which one counts is not for the hub to guess.
        self.assertEqual(web_hub.get(p, "/", extra="Host: evil.example\r\n")[0], 421)
        for host in ["127.0.0.1:%d" % p, "localhost:%d" % p, "LocalHost:%d" % p, "[::1]:%d" % p]:
            with self.subTest(host):
                self.assertEqual(web_hub.get(p, "/", host=host)[0], 200)
        # The WebSocket too.
        self.assertEqual(web_hub.http_request(p, web_hub.upgrade_head(p, host="evil.example:%d" % p))[0], 421)

    def test_a_websocket_from_another_origin_is_403_before_it_is_upgraded(self):
        p = self.port
        for origin in ["http://evil.example", "http://127.0.0.1:%d" % (p + 1), "https://127.0.0.1:%d" % p, "null",
                       "http://localhost.evil.example:%d" % p, "http://127.0.0.1:1234.evil.example", "file://"]:
            with self.subTest(origin):
                status, headers, _ = web_hub.http_request(p, web_hub.upgrade_head(p, origin=origin))
                self.assertEqual(status, 403)
                self.assertNotIn("sec-websocket-accept", headers)
        for origin in [None, "http://127.0.0.1:%d" % p, "http://localhost:%d" % p, "http://[::1]:%d" % p,
                       ALLOWED_ORIGIN]:
            with self.subTest(origin):
                status, headers, _ = web_hub.http_request(p, web_hub.upgrade_head(p, origin=origin))
                self.assertEqual(status, 101)
        # These clients came and went without a line.
        type(self).admitted += 5
        self.assertIsNotNone(self.hub.wait_log(
            lambda _: sum(1 for line in self.hub.log if line.get("event") == "client") >= self.admitted))

    def test_methods_other_than_get_and_head_are_405_and_carry_nothing_out(self):
        line = "com1 11830 118.30\n"
        for method in METHODS:
            for path in ["/", "/session", "/index.html"]:
                with self.subTest(method=method, path=path):
                    status, headers, _ = web_hub.http_request(self.port, (
                        "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\n\r\n%s" %
                        (method, path, self.port, len(line), line)))
                    self.assertEqual(status, 405)
                    self.assertEqual(headers.get("allow"), "GET, HEAD")
        # A GET with a body is no page's request either.
        self.assertEqual(web_hub.http_request(self.port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                                              "Content-Length: %d\r\n\r\n%s" % (self.port, len(line), line))[0], 400)
        # Nor is a GET of /session that does not ask for the upgrade.
        self.assertEqual(web_hub.get(self.port, "/session")[0], 426)


@unittest.skipUnless(os.path.exists(os.path.join(web_hub.BIN, "brindlewave-direct.exe")), "BW_TEST_BIN names no build")
class NetworkTest(unittest.TestCase):
    """A tablet on the home network, played on this machine: the hub on
    127.0.0.2 (not 127.0.0.1: a network address), the tablet at 127.0.0.5,
    another machine at 127.0.0.6."""

    @classmethod
    def setUpClass(cls):
        cls.hub = web_hub.WebHub(["--web-listen", "127.0.0.2", "--allow-client", "127.0.0.5"])
        cls.port = cls.hub.port
        url = cls.hub.ready["network_url"]
        prefix = "http://127.0.0.2:%d/?key=" % cls.port
        assert url.startswith(prefix), url
        cls.key = url[len(prefix):]

    @classmethod
    def tearDownClass(cls):
        cls.hub.end()

    def network_get(self, path, source="127.0.0.5", extra=""):
        return web_hub.get(self.port, path, source=source, address="127.0.0.2", extra=extra)

    def test_the_key_is_128_bits_written_once(self):
        self.assertRegex(self.key, "^[0-9a-f]{32}$")
        self.network_get("/?key=" + self.key)
        self.network_get("/?key=" + self.key[:-1] + "0")
        time.sleep(0.3)
        text = "".join(str(line) for line in self.hub.log)
        self.assertEqual(text.count(self.key), 1)

    def test_an_address_not_allowed_is_403_with_or_without_the_key(self):
        self.assertEqual(self.network_get("/?key=" + self.key, source="127.0.0.6")[0], 403)
        self.assertEqual(self.network_get("/", source="127.0.0.6")[0], 403)

    def test_without_the_key_401_and_nothing_else(self):
        wrong = ("0" if self.key[0] != "0" else "1") + self.key[1:]
        for path, extra in [("/", ""), ("/index.html", ""), ("/?key=" + wrong, ""), ("/?key=", ""),
                            ("/?key=" + self.key[:-1], ""), ("/", "Cookie: bw_key=%s\r\n" % wrong),
                            ("/%s" % self.key, "")]:
            with self.subTest(path=path, extra=extra):
                status, headers, body = self.network_get(path, extra=extra)
                self.assertEqual(status, 401)
                self.assertNotIn("set-cookie", headers)
                self.assertNotIn(b"html", body)
        status, headers, _ = web_hub.http_request(self.port, web_hub.upgrade_head(
            self.port, host="127.0.0.2:%d" % self.port, origin="http://127.0.0.2:%d" % self.port),
            host="127.0.0.2", source="127.0.0.5")
        self.assertEqual(status, 401)
        self.assertEqual(self.hub.peer.messages(), [])

    def test_the_key_sets_a_cookie_that_opens_the_pages_and_the_websocket(self):
        status, headers, body = self.network_get("/?key=" + self.key)
        self.assertEqual(status, 200)
        self.assertIn(b"<html", body)
        cookie = headers["set-cookie"]
        self.assertTrue(cookie.startswith("bw_key=%s;" % self.key), cookie)
        self.assertIn("HttpOnly", cookie)
        self.assertIn("SameSite=Strict", cookie)
        status, _, body = self.network_get("/index.js", extra="Cookie: other=1; bw_key=%s\r\n" % self.key)
        self.assertEqual(status, 200)
        status, headers, _ = web_hub.http_request(self.port, web_hub.upgrade_head(
            self.port, host="127.0.0.2:%d" % self.port, origin="http://127.0.0.2:%d" % self.port,
            extra="Cookie: bw_key=%s\r\n" % self.key), host="127.0.0.2", source="127.0.0.5")
        self.assertEqual(status, 101)

    def test_this_machine_needs_no_key(self):
        self.assertEqual(web_hub.get(self.port, "/")[0], 200)


if __name__ == "__main__":
    unittest.main()
