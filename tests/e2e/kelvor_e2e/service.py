"""Stand-in for the service and the other web hosts the shell meets.

One process serves every host name that the test /etc/hosts points at
127.0.0.1: HTTPS on 443 and plain HTTP on 80 (the latter only to catch
requests that should never leave the shell). Every request is logged as a
JSON line. HTML pages carry a small agent script (pages/agent.js) that polls
for commands, runs them in the page and reports what the page observes, so the
harness can ask a real page questions without touching the binary.
"""

import http.server
import json
import os
import socketserver
import ssl
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
AGENT_JS = open(os.path.join(HERE, "..", "pages", "agent.js"), encoding="utf-8").read()

PAGE = """<!doctype html>
<html lang="ru"><head><meta charset="utf-8">
<title>{title}</title>
<script>{agent}</script>
<style>html,body{{margin:0;height:100%;font:16px sans-serif;background:#f4f1ea;color:#1c1b20}}</style>
</head><body><h1>{heading}</h1><p>{host}{path}</p></body></html>
"""


# The agent's own requests, told apart from what the pages and the shell ask for.
AGENT_PATHS = ("/__agent/poll", "/__agent/result", "/__report")


class Service:
    """The stand-in's state; the harness and the request handlers share it."""

    def __init__(self, log_path, certfile, keyfile):
        self.log_path = log_path
        self.certfile = certfile
        self.keyfile = keyfile
        self.lock = threading.Condition()
        self.requests = []          # every logged request, in arrival order
        self.reports = []           # beacons of the pages
        self.pages = {}             # page id -> latest state of that page
        self.last_poll = None       # (time, page id) of the most recent poll
        self.commands = {}          # page id -> pending commands
        self.results = {}           # command id -> result
        self.next_cmd = 1
        self.titles = {}            # path -> document title
        self.redirects = {}         # path -> Location of a 302
        self.bodies = {}            # path -> HTML served as it is (no agent)
        self.cacheable = set()      # paths served without "no-store"
        self.revalidated = set()    # paths served "no-cache", as a web app serves its pages
        self.hang_paths = set()     # paths answered only when released
        self.probe_status = 200
        self.cookies = {}           # path -> Set-Cookie value
        self.files = {}             # path -> (body, content type, extra headers) served as they are
        self.sni_contexts = {}      # host -> TLS context presented instead of the test CA's certificate
        self.sni_seen = []          # host names of TLS handshakes, in order
        self.dropping = False       # accept connections and close them at once
        self.delay_s = 0.0          # added before each connection's handshake and each answer (a far service)
        self.keep_alive = False     # answer on a connection that stays open, as a real service does
        self.drops = []             # times of dropped connections
        self._servers = {}
        self._log = open(log_path, "a", encoding="utf-8")

    # ---- lifecycle ------------------------------------------------------
    def up(self):
        with self.lock:
            if 443 not in self._servers:
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(self.certfile, self.keyfile)
                ctx.set_alpn_protocols(["http/1.1"])
                ctx.sni_callback = self._sni
                self._servers[443] = _start(self, 443, ctx)
            if 80 not in self._servers:
                self._servers[80] = _start(self, 80, None)

    def down(self):
        """Stops listening: connections are refused until up()."""
        with self.lock:
            servers, self._servers = self._servers, {}
            self.lock.notify_all()
        for srv in servers.values():
            srv.shutdown()
            srv.server_close()

    def _sni(self, sock, name, _ctx):
        with self.lock:
            self.sni_seen.append(name)
            other = self.sni_contexts.get(name)
            self.lock.notify_all()
        if other is not None:
            sock.context = other

    def set_hang(self, paths):
        with self.lock:
            self.hang_paths = set(paths)
            self.lock.notify_all()

    # ---- log ------------------------------------------------------------
    def log(self, entry):
        with self.lock:
            entry["seq"] = len(self.requests)
            self.requests.append(entry)
            self._log.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self._log.flush()
            self.lock.notify_all()

    def mark(self):
        """A position in the request log; see since()."""
        with self.lock:
            return len(self.requests), len(self.reports)

    def since(self, mark):
        with self.lock:
            return list(self.requests[mark[0]:])

    def reports_since(self, mark, kind=None):
        with self.lock:
            return [r for r in self.reports[mark[1]:] if kind is None or r.get("kind") == kind]

    def wait(self, predicate, timeout, what):
        """Waits until predicate() is true (it runs under the lock)."""
        end = time.monotonic() + timeout
        with self.lock:
            while True:
                value = predicate()
                if value:
                    return value
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
                self.lock.wait(min(left, 0.25))

    # ---- pages ----------------------------------------------------------
    def current_page(self, max_age=1.0):
        """The page that polled last, if it polled within max_age seconds."""
        with self.lock:
            return self._current(max_age)

    def _current(self, max_age=1.0):
        if not self.last_poll or time.monotonic() - self.last_poll[0] > max_age:
            return None
        return self.pages.get(self.last_poll[1])

    def wait_page(self, predicate=lambda p: True, timeout=20, what="a page"):
        def check():
            page = self._current()
            return page if page and predicate(page) else None
        return self.wait(check, timeout, what)

    def eval(self, js, timeout=10, page=None):
        """Runs js (a function body) in the current page; returns its result."""
        with self.lock:
            target = page or self._current()
            if not target:
                raise AssertionError("no page is polling")
            cid = self.next_cmd
            self.next_cmd += 1
            self.commands.setdefault(target["pid"], []).append({"id": cid, "js": js})
        res = self.wait(lambda: self.results.get(cid), timeout, "the page to run a command")
        if "error" in res:
            raise AssertionError("page script failed: %s" % res["error"])
        return res.get("value")

    def _poll(self, body):
        state = json.loads(body or b"{}")
        with self.lock:
            state["seen"] = time.monotonic()
            self.pages[state["pid"]] = state
            self.last_poll = (state["seen"], state["pid"])
            cmds = self.commands.pop(state["pid"], [])
            self.lock.notify_all()
        return cmds

    def _result(self, body):
        r = json.loads(body or b"{}")
        with self.lock:
            self.results[r.get("id")] = r
            self.lock.notify_all()

    def _report(self, body):
        try:
            report = json.loads(body)
        except ValueError:
            return
        with self.lock:
            report["seq"] = len(self.reports)
            self.reports.append(report)
            self.lock.notify_all()


def _start(service, port, ctx):
    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True
        request_queue_size = 64

        def get_request(self):
            sock, addr = self.socket.accept()
            if service.dropping:
                # Reachable but broken: every request fails; the attempt is noted.
                with service.lock:
                    service.drops.append(time.time())
                    service.lock.notify_all()
                sock.close()
                raise OSError("dropped")
            if ctx is not None:
                sock.settimeout(10)
                sock = ctx.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
            return sock, addr

        def handle_error(self, request, client_address):
            pass  # aborted handshakes and reset connections are normal here

    srv = Server(("127.0.0.1", port), _handler(service, "https" if ctx else "http"))
    threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    return srv


def _handler(service, scheme):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def setup(self):
            super().setup()
            if service.delay_s:
                time.sleep(service.delay_s)

        def _body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n else b""

        def _entry(self, body):
            u = urllib.parse.urlsplit(self.path)
            return {
                "t": time.time(),
                "scheme": scheme,
                "method": self.command,
                "host": (self.headers.get("Host") or "").split(":")[0],
                "path": u.path,
                "query": u.query,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace")[:2000],
            }

        def _send(self, status, body=b"", ctype="text/html; charset=utf-8", extra=()):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            with service.lock:
                path = urllib.parse.urlsplit(self.path).path
                cache = ("max-age=600" if path in service.cacheable else
                         "no-cache" if path in service.revalidated else "no-store")
            self.send_header("Cache-Control", cache)
            if not service.keep_alive:
                self.send_header("Connection", "close")
            for k, v in extra:
                self.send_header(k, v)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)
            self.close_connection = not service.keep_alive

        def do_GET(self):
            self._serve()

        def do_POST(self):
            self._serve()

        def do_HEAD(self):
            self._serve()

        def _serve(self):
            body = self._body()
            entry = self._entry(body)
            path = entry["path"]
            if path in AGENT_PATHS:
                entry["body"] = ""   # logged for its headers; its body is the agent's business
            service.log(entry)
            if service.delay_s:
                time.sleep(service.delay_s)
            with service.lock:
                hang = path in service.hang_paths
                redirect = service.redirects.get(path)
                title = service.titles.get(path)
                fixed_body = service.bodies.get(path)
            if hang:
                end = time.monotonic() + 30
                with service.lock:
                    while path in service.hang_paths and time.monotonic() < end:
                        service.lock.wait(0.25)
                self.close_connection = True
                return  # drop the connection without an answer
            if path == "/__agent/poll":
                cmds = service._poll(body)
                return self._send(200, json.dumps({"cmds": cmds}).encode(), "application/json")
            if path == "/__agent/result":
                service._result(body)
                return self._send(204)
            if path == "/__report":
                service._report(body)
                return self._send(204)
            with service.lock:
                served = service.files.get(path)
            if served:
                return self._send(200, served[0], served[1], extra=served[2])
            if redirect:
                return self._send(302, b"", extra=[("Location", redirect)])
            if path in ("/redirect", "/redirect307"):
                to = urllib.parse.parse_qs(entry["query"]).get("to", [""])[0]
                return self._send(302 if path == "/redirect" else 307, b"", extra=[("Location", to)])
            if fixed_body is not None:
                return self._send(200, fixed_body.encode("utf-8"))
            if path == "/favicon.ico":
                return self._send(service.probe_status, b"\0" * 16, "image/x-icon")
            if path.lower().endswith(".pdf"):
                return self._send(200, b"%PDF-1.4\n%%EOF\n", "application/pdf")
            host = entry["host"]
            page = PAGE.format(
                title=_esc(title if title is not None else "Kelvor test %s%s" % (host, path)),
                heading=_esc(path), host=_esc(host), path=_esc(path), agent=AGENT_JS)
            cookie = service.cookies.get(path)
            self._send(200, page.encode("utf-8"), extra=[("Set-Cookie", cookie)] if cookie else ())

    return Handler


class LoopbackListener:
    """A plain TCP listener on 127.0.0.1 that only notes who connected and
    what they sent first: for places no request may ever reach."""

    def __init__(self, port):
        import socket
        self.port = port
        self.hits = []
        self.lock = threading.Lock()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(16)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.settimeout(2)
            try:
                first = conn.recv(200)
            except OSError:
                first = b""
            with self.lock:
                self.hits.append(first.decode("latin-1"))
            conn.close()

    def seen(self):
        with self.lock:
            return list(self.hits)

    def close(self):
        self.sock.close()


def _esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
