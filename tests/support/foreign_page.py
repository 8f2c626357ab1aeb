"""A page of another origin (a second loopback port) that tries the hub's
WebSocket from the browser and puts the outcome in its title: "open" if the
socket opened, "refused CODE" if it closed without opening."""
import http.server
import threading

PAGE = """<!DOCTYPE html><html><head><title>waiting</title></head><body><script>
const ws = new WebSocket("ws://127.0.0.1:%d/session");
let opened = false;
ws.onopen = () => { opened = true; document.title = "open"; ws.send("com1 12000 120.00"); };
ws.onclose = (e) => { if (!opened) document.title = "refused " + e.code; };
</script></body></html>"""


class ForeignPage:
    def __init__(self, hub_port):
        body = (PAGE % hub_port).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
