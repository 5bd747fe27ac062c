#!/usr/bin/env python3
"""A stand-in Matrix homeserver on loopback, for the tests of the programs as a whole, the demo
and the whole-run benchmark.

It records every request exactly as it arrived (request line, headers in order and
letter case, body bytes, the connection it came on) and answers from a per-test
script. Without a script it behaves like a small homeserver: the password login of
one account, the sending of room messages with that account's access token and the
logout, which ends the login's device; for the setup check also the versions, the login
types, the account's devices, the joined rooms, room aliases and room state, each as given
to the constructor (or on the command line).

As a module:   hs = Homeserver(tls=certs.server()); hs.start(); ...; hs.stop()
As a command:  homeserver.py certs DIR
               homeserver.py serve [--tls DIR] [--user U --password P] [--versions V,..]
                   [--login-flows T,..] [--joined-room ROOM].. [--alias ALIAS=ROOM]..
                   [--state ROOM TYPE JSON].. --ready-file F --record-file R
               homeserver.py show R
"""

import argparse
import json
import os
import signal
import socket
import ssl
import struct
import subprocess
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

LOGIN_SUFFIX = "/_matrix/client/r0/login"
LOGIN_DEVICE = "STANDINDEV"  # the device of every login
ROOMS_PART = "/_matrix/client/r0/rooms/"
VERSIONS_SUFFIX = "/_matrix/client/versions"
LOGOUT_SUFFIX = "/_matrix/client/r0/logout"
JOINED_ROOMS_SUFFIX = "/_matrix/client/r0/joined_rooms"
DEVICES_SUFFIX = "/_matrix/client/r0/devices"
DIRECTORY_PART = "/_matrix/client/r0/directory/room/"

REASONS = {
    200: "OK", 301: "Moved Permanently", 302: "Found", 307: "Temporary Redirect",
    308: "Permanent Redirect", 400: "Bad Request", 401: "Unauthorized", 403: "Forbidden",
    404: "Not Found", 413: "Payload Too Large", 429: "Too Many Requests",
    500: "Internal Server Error", 502: "Bad Gateway", 503: "Service Unavailable",
    504: "Gateway Timeout",
}


# ---------------------------------------------------------------------------
# What was received


@dataclass
class Request:
    connection: int          # the same number for requests on one TCP connection
    method: str
    target: str              # the request target exactly as sent (percent escapes kept)
    version: str             # e.g. "HTTP/1.1"
    headers: list            # [(name, value)] in the order and letter case sent
    body: bytes
    tunnel: str = ""         # the CONNECT target when the request came through a tunnel
    answer: object = None    # what it was answered with (an Answer, Reset, ...); None until then

    @property
    def path(self):
        return self.target.split("?", 1)[0]

    @property
    def query(self):
        return self.target.split("?", 1)[1] if "?" in self.target else None

    def header_values(self, name):
        return [v for n, v in self.headers if n.lower() == name.lower()]

    def header(self, name):
        values = self.header_values(name)
        return values[0] if values else None

    def kind(self):
        path = self.path
        if self.method == "CONNECT":
            return "connect"
        if path.endswith(LOGIN_SUFFIX):
            return "login_flows" if self.method == "GET" else "login"
        if ROOMS_PART in path and "/send/" in path:
            return "send"
        if ROOMS_PART in path and "/state/" in path:
            return "state"
        if path.endswith(VERSIONS_SUFFIX):
            return "versions"
        if path.endswith(LOGOUT_SUFFIX):
            return "logout"
        if path.endswith(JOINED_ROOMS_SUFFIX):
            return "joined_rooms"
        if path.endswith(DEVICES_SUFFIX):
            return "devices"
        if DIRECTORY_PART in path:
            return "directory"
        return "other"

    def as_record(self):
        return {
            "connection": self.connection, "method": self.method, "target": self.target,
            "version": self.version, "headers": self.headers,
            "body": self.body.decode("utf-8", "replace"), "tunnel": self.tunnel,
        }


# ---------------------------------------------------------------------------
# Answers a script can give


@dataclass
class Answer:
    status: int
    body: bytes = b""
    headers: list = field(default_factory=list)
    reason: str = None       # the status line's reason phrase; the usual one when None

    def head(self):
        reason = REASONS.get(self.status, "Unknown") if self.reason is None else self.reason
        lines = [f"HTTP/1.1 {self.status} {reason}"]
        lines += [f"{n}: {v}" for n, v in self.headers]
        return ("\r\n".join(lines) + "\r\n").encode("latin-1")


def json_answer(status, value):
    return Answer(status, json.dumps(value).encode(), [("Content-Type", "application/json")])


def matrix_error(status, errcode, error):
    return json_answer(status, {"errcode": errcode, "error": error})


def html_page(status):
    reason = REASONS[status]
    page = f"<html><head><title>{status} {reason}</title></head><body><h1>{reason}</h1></body></html>\n"
    return Answer(status, page.encode(), [("Content-Type", "text/html")])


def redirect(location, status=308):
    return Answer(status, b"", [("Location", location)])


@dataclass
class Reset:
    """Sends these bytes of the answer, then resets the connection."""
    sent: bytes = b""


@dataclass
class CutShort:
    """Announces a body of `length` bytes, sends only `body`, then closes the connection."""
    status: int
    body: bytes
    length: int


@dataclass
class Closed:
    """Closes the connection without an answer."""


@dataclass
class Silent:
    """Never answers; the connection stays open until the server stops."""


# ---------------------------------------------------------------------------
# The server


class Homeserver:
    def __init__(self, tls=None, tunnel_tls=None, port=0, user="bot", password="",
                 access_token="syt_Ym90_standinAccessToken", record_file=None,
                 versions=("r0.5.0", "r0.6.1", "v1.1"), login_flows=("m.login.password",),
                 joined_rooms=(), aliases=None, room_state=None, devices=()):
        """tls: (certfile, keyfile) to listen with HTTPS; tunnel_tls: the same for CONNECT tunnels.
        versions and login_flows: what GET versions and GET login list; joined_rooms: the room IDs
        the account is a member of; aliases: {alias: room ID}; room_state:
        {(room ID, event type, state key): content}, readable in joined rooms only; devices: the
        IDs of the account's devices from earlier logins, which GET devices lists together with
        the device of each login not yet logged out."""
        self.user, self.password, self.access_token = user, password, access_token
        self.versions, self.login_flows = list(versions), list(login_flows)
        self.joined_rooms = list(joined_rooms)
        self.aliases = dict(aliases or {})
        self.room_state = dict(room_state or {})
        self.devices = list(devices)
        self.requests = []
        self.script = {}         # kind -> Answer, Reset, ... or a callable(request) giving one
        self._record_file = record_file
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._connections = []
        self._next_connection = 1
        self._tls = self._context(tls)
        self._tunnel_tls = self._context(tunnel_tls)
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._accept_loop, daemon=True)

    @staticmethod
    def _context(pair):
        if pair is None:
            return None
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*pair)
        return context

    @property
    def scheme(self):
        return "https" if self._tls else "http"

    def url(self, host="127.0.0.1"):
        return f"{self.scheme}://{host}:{self.port}"

    def on(self, kind, answer):
        """Answers every request of this kind ("login", "send", "logout", "versions",
        "login_flows", "devices", "joined_rooms", "directory", "state" or "other") with
        `answer`."""
        self.script[kind] = answer

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stopping.set()
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        with self._lock:
            connections = list(self._connections)
        for sock in connections:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
        self._thread.join(timeout=5)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def received(self, kind=None):
        with self._lock:
            return [r for r in self.requests if kind is None or r.kind() == kind]

    # -- connections

    def _accept_loop(self):
        while not self._stopping.is_set():
            try:
                sock, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                number = self._next_connection
                self._next_connection += 1
                self._connections.append(sock)
            threading.Thread(target=self._serve, args=(sock, number), daemon=True).start()

    def _serve(self, sock, number):
        conn = sock
        try:
            if self._tls:
                conn = self._tls.wrap_socket(sock, server_side=True)
                self._track(conn)
            reader = _Reader(conn)
            tunnel = ""
            while not self._stopping.is_set():
                request = reader.read_request(number, tunnel, self._continue)
                if request is None:
                    return
                self._record(request)
                if request.method == "CONNECT":
                    if not self._tunnel_tls:
                        conn.sendall(Answer(405, b"", [("Content-Length", "0")]).head() + b"\r\n")
                        continue
                    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                    tunnel = request.target
                    conn = self._tunnel_tls.wrap_socket(conn, server_side=True)
                    self._track(conn)
                    reader = _Reader(conn)
                    continue
                if not self._answer(conn, request):
                    return
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def _track(self, sock):
        with self._lock:
            self._connections.append(sock)

    @staticmethod
    def _continue(conn):
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")

    def _record(self, request):
        with self._lock:
            self.requests.append(request)
            if self._record_file:
                with open(self._record_file, "a", encoding="utf-8") as out:
                    out.write(json.dumps(request.as_record(), ensure_ascii=False) + "\n")

    def _answer(self, conn, request):
        """Writes the answer; False when the connection is to end."""
        answer = self.script.get(request.kind())
        if callable(answer):
            answer = answer(request)
        if answer is None:
            answer = self._default(request)
        request.answer = answer
        if isinstance(answer, Answer):
            headers = list(answer.headers) + [("Content-Length", str(len(answer.body)))]
            conn.sendall(Answer(answer.status, answer.body, headers, answer.reason).head()
                         + b"\r\n" + answer.body)
            return True
        if isinstance(answer, CutShort):
            head = Answer(answer.status, b"", [("Content-Type", "application/json"),
                                               ("Content-Length", str(answer.length))]).head()
            conn.sendall(head + b"\r\n" + answer.body)
            _half_close(conn)
            return False
        if isinstance(answer, Reset):
            if answer.sent:
                conn.sendall(answer.sent)
                # Let the client take in what was sent before the reset discards it.
                time.sleep(0.3)
            _reset(conn)
            return False
        if isinstance(answer, Closed):
            return False
        if isinstance(answer, Silent):
            self._stopping.wait()
            return False
        raise ValueError(f"unknown answer {answer!r}")

    def _default(self, request):
        kind = request.kind()
        if kind == "login" and request.method == "POST":
            try:
                login = json.loads(request.body)
                user = login.get("identifier", {}).get("user")
                password = login.get("password")
            except (ValueError, AttributeError):
                return matrix_error(400, "M_NOT_JSON", "Content not JSON.")
            if login.get("type") != "m.login.password" or user != self.user or password != self.password:
                return matrix_error(403, "M_FORBIDDEN", "Invalid username or password")
            with self._lock:
                self.devices.append(LOGIN_DEVICE)
            return json_answer(200, {"access_token": self.access_token, "device_id": LOGIN_DEVICE,
                                     "home_server": "localhost", "user_id": f"@{self.user}:localhost"})
        if kind == "send" and request.method == "PUT":
            refused = self._unauthorized(request)
            if refused:
                return refused
            with self._lock:
                number = sum(1 for r in self.requests if r.kind() == "send")
            return json_answer(200, {"event_id": f"$standin{number}"})
        if kind == "versions" and request.method == "GET":
            return json_answer(200, {"versions": self.versions, "unstable_features": {}})
        if kind == "login_flows":
            return json_answer(200, {"flows": [{"type": t} for t in self.login_flows]})
        if kind == "directory" and request.method == "GET":
            alias = urllib.parse.unquote(request.path.rsplit("/", 1)[1])
            if alias not in self.aliases:
                return matrix_error(404, "M_NOT_FOUND", f"Room alias {alias} not found")
            return json_answer(200, {"room_id": self.aliases[alias], "servers": ["localhost"]})
        if kind in ("logout", "devices", "joined_rooms", "state"):
            return self._authorized_default(request)
        return matrix_error(404, "M_UNRECOGNIZED", "Unrecognized request")

    def _unauthorized(self, request):
        """The refusal for a request without this account's access token; None when it has it."""
        authorization = request.header("Authorization")
        if authorization is None:
            return matrix_error(401, "M_MISSING_TOKEN", "Missing access token")
        if authorization != f"Bearer {self.access_token}":
            return matrix_error(401, "M_UNKNOWN_TOKEN", "Invalid access token passed.")
        return None

    def _authorized_default(self, request):
        kind = request.kind()
        expected = "POST" if kind == "logout" else "GET"
        if request.method != expected:
            return matrix_error(405, "M_UNRECOGNIZED", "Unrecognized request")
        refused = self._unauthorized(request)
        if refused:
            return refused
        if kind == "logout":
            with self._lock:
                if LOGIN_DEVICE in self.devices:
                    self.devices.remove(LOGIN_DEVICE)
            return json_answer(200, {})
        if kind == "devices":
            with self._lock:
                listed = [{"device_id": d, "display_name": None, "last_seen_ip": "127.0.0.1",
                           "last_seen_ts": 1766300000000} for d in self.devices]
            return json_answer(200, {"devices": listed})
        if kind == "joined_rooms":
            return json_answer(200, {"joined_rooms": self.joined_rooms})
        # rooms/{room ID}/state/{event type}/{state key}
        parts = request.path.split(ROOMS_PART, 1)[1].split("/")
        if len(parts) != 4 or parts[1] != "state":
            return matrix_error(404, "M_UNRECOGNIZED", "Unrecognized request")
        room, event_type, state_key = (urllib.parse.unquote(p) for p in (parts[0], parts[2], parts[3]))
        if room not in self.joined_rooms:
            return matrix_error(403, "M_FORBIDDEN", f"User @{self.user}:localhost not in room {room}")
        content = self.room_state.get((room, event_type, state_key))
        if content is None:
            return matrix_error(404, "M_NOT_FOUND", "Event not found.")
        return json_answer(200, content)


class _Reader:
    """Reads HTTP/1.1 requests off one connection, keeping what arrived beyond the current one."""

    def __init__(self, conn):
        self.conn = conn
        self.buffer = bytearray()  # grows in place: a large body arrives in linear time

    def _fill(self):
        chunk = self.conn.recv(65536)
        if not chunk:
            raise EOFError
        self.buffer += chunk

    def _take(self, n):
        while len(self.buffer) < n:
            self._fill()
        data = bytes(self.buffer[:n])
        del self.buffer[:n]
        return data

    def _line(self):
        while b"\r\n" not in self.buffer:
            self._fill()
        line, rest = self.buffer.split(b"\r\n", 1)
        self.buffer = rest
        return bytes(line)

    def read_request(self, connection, tunnel, send_continue):
        try:
            while b"\r\n\r\n" not in self.buffer:
                self._fill()
            head, rest = self.buffer.split(b"\r\n\r\n", 1)
            self.buffer = rest
            lines = head.decode("latin-1").split("\r\n")
            method, target, version = lines[0].split(" ", 2)
            headers = []
            for line in lines[1:]:
                name, _, value = line.partition(":")
                headers.append((name, value.strip(" \t")))
            request = Request(connection, method, target, version, headers, b"", tunnel)
            if (request.header("Expect") or "").lower() == "100-continue":
                send_continue(self.conn)
            if (request.header("Transfer-Encoding") or "").lower() == "chunked":
                request.body = self._chunked()
            elif request.header("Content-Length") is not None:
                request.body = self._take(int(request.header("Content-Length")))
            return request
        except EOFError:
            return None

    def _chunked(self):
        body = bytearray()
        while True:
            size = int(self._line().split(b";")[0], 16)
            if size == 0:
                while self._line():
                    pass
                return bytes(body)
            body += self._take(size)
            self._line()


def _half_close(conn):
    try:
        if isinstance(conn, ssl.SSLSocket):
            conn = conn.unwrap()
        conn.shutdown(socket.SHUT_WR)
    except (OSError, ssl.SSLError):
        pass


def _reset(conn):
    # A zero linger time makes close() send RST instead of FIN.
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def unused_port():
    """A loopback port that nothing listens on (bound once, then released)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# ---------------------------------------------------------------------------
# Throwaway certificates, made with the openssl command


class Certificates:
    """A test CA and server certificates in `folder`: the usual one, an expired one, one for the
    wrong name, one from a CA nobody trusts and one that names localhost only as its subject's
    common name. Each server certificate is a (cert, key) pair. The C++ tests (tests/support)
    and bench/whole-run make theirs with `homeserver.py certs FOLDER` too."""

    NAMES = "IP:127.0.0.1,DNS:localhost,DNS:quorvel.test,DNS:example.test"

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.ca = self._path("ca.pem")
        self.other_ca = self._path("other-ca.pem")
        self._make_ca("ca", "Quorvel Stand-in CA")
        self._make_ca("other-ca", "Untrusted Stand-in CA")
        self._make_leaf("server", "ca", self.NAMES)
        self._make_leaf("wrongname", "ca", "DNS:wrong.example")
        self._make_leaf("untrusted", "other-ca", self.NAMES)
        self._make_leaf("expired", "ca", self.NAMES, dates=("20200101000000Z", "20200201000000Z"))
        self._make_leaf("common-name", "ca", None, subject="localhost")

    def _path(self, name):
        return os.path.join(self.folder, name)

    def pair(self, name):
        return self._path(f"{name}.pem"), self._path(f"{name}.key")

    def server(self):
        return self.pair("server")

    def _openssl(self, *args):
        subprocess.run(["openssl", *args], cwd=self.folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def _key(self, name):
        self._openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                      "-out", f"{name}.key")

    def _make_ca(self, name, subject):
        self._key(name)
        self._openssl("req", "-x509", "-new", "-key", f"{name}.key", "-out", f"{name}.pem",
                      "-days", "2", "-subj", f"/CN={subject}",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def _make_leaf(self, name, ca, names, dates=None, subject=None):
        """names: the subjectAltName, or None for none; subject: the common name (the file's name)."""
        self._key(name)
        self._openssl("req", "-new", "-key", f"{name}.key", "-out", f"{name}.csr",
                      "-subj", f"/CN={subject or name}")
        with open(self._path(f"{name}.ext"), "w", encoding="ascii") as ext:
            if names is not None:
                ext.write(f"subjectAltName={names}\n")
            ext.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
        if dates is None:
            self._openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem",
                          "-CAkey", f"{ca}.key", "-CAcreateserial", "-days", "2",
                          "-extfile", f"{name}.ext", "-out", f"{name}.pem")
            return
        # Only "openssl ca" sets a validity that lies wholly in the past.
        folder = self._path(f"{name}.ca")
        os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, "index.txt"), "w").close()
        with open(os.path.join(folder, "serial"), "w", encoding="ascii") as serial:
            serial.write("1000\n")
        with open(os.path.join(folder, "ca.cnf"), "w", encoding="ascii") as cnf:
            cnf.write(f"[ca]\ndefault_ca=d\n[d]\ndatabase={folder}/index.txt\nnew_certs_dir={folder}\n"
                      f"serial={folder}/serial\ndefault_md=sha256\npolicy=p\nunique_subject=no\n"
                      "[p]\ncommonName=supplied\n")
        self._openssl("ca", "-batch", "-config", os.path.join(folder, "ca.cnf"),
                      "-cert", f"{ca}.pem", "-keyfile", f"{ca}.key", "-in", f"{name}.csr",
                      "-startdate", dates[0], "-enddate", dates[1],
                      "-extfile", f"{name}.ext", "-notext", "-out", f"{name}.pem")


# ---------------------------------------------------------------------------
# Command line (scripts/demo)


def _serve_command(args):
    tls = Certificates(args.tls).server() if args.tls else None
    def names(text):
        return [name for name in text.split(",") if name]

    aliases = dict(pair.split("=", 1) for pair in args.alias)
    state = {(room, event_type, ""): json.loads(content) for room, event_type, content in args.state}
    server = Homeserver(tls=tls, port=args.port, user=args.user, password=args.password,
                        record_file=args.record_file, versions=names(args.versions),
                        login_flows=names(args.login_flows), joined_rooms=args.joined_room,
                        aliases=aliases, room_state=state)
    server.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    with open(args.ready_file + ".tmp", "w", encoding="ascii") as ready:
        ready.write(f"{server.url()}\n")
    os.replace(args.ready_file + ".tmp", args.ready_file)
    stop.wait()
    server.stop()


def _show_command(args):
    try:
        with open(args.record_file, encoding="utf-8") as records:
            received = [json.loads(line) for line in records]
    except FileNotFoundError:
        received = []
    if not received:
        print("The homeserver received no request.")
    for record in received:
        print(f"{record['method']} {record['target']} {record['version']}")
        for name, value in record["headers"]:
            if name.lower() == "authorization":
                value = value.split(" ", 1)[0] + " <access token>"
            print(f"  {name}: {value}")
        body = record["body"]
        if not body:
            continue
        try:
            value = json.loads(body)
        except ValueError:
            print(f"  body: {body}")
            continue
        if isinstance(value, dict) and "password" in value:
            value["password"] = "<password>"
        if isinstance(value, dict) and "formatted_body" in value:
            print(f"  msgtype: {value.get('msgtype')}   format: {value.get('format')}")
            print("  --- body (plain text) ---")
            print("  " + value["body"].replace("\n", "\n  "))
            print("  --- formatted_body (HTML, broken after each <br> here) ---")
            print("  " + value["formatted_body"].replace("<br>", "<br>\n").rstrip("\n").replace("\n", "\n  "))
        else:
            print("  body: " + json.dumps(value, ensure_ascii=False, separators=(",", ":")))
        print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    certs = commands.add_parser("certs", help="make the throwaway CA and certificates in DIR")
    certs.add_argument("folder")
    serve = commands.add_parser("serve", help="serve on 127.0.0.1 until SIGTERM")
    serve.add_argument("--tls", metavar="DIR", help="listen with HTTPS; certificates made in DIR")
    serve.add_argument("--port", type=int, default=0)
    serve.add_argument("--user", default="bot")
    serve.add_argument("--password", default="")
    serve.add_argument("--versions", default="r0.5.0,r0.6.1,v1.1", help="comma-separated")
    serve.add_argument("--login-flows", default="m.login.password", help="comma-separated login types")
    serve.add_argument("--joined-room", action="append", default=[], metavar="ROOM")
    serve.add_argument("--alias", action="append", default=[], metavar="ALIAS=ROOM")
    serve.add_argument("--state", action="append", default=[], nargs=3, metavar=("ROOM", "TYPE", "JSON"),
                       help="the content of a state event with an empty state key")
    serve.add_argument("--ready-file", required=True, help="gets the base URL once listening")
    serve.add_argument("--record-file", required=True, help="each request as one JSON line")
    show = commands.add_parser("show", help="print the recorded requests readably")
    show.add_argument("record_file")
    args = parser.parse_args()
    if args.command == "certs":
        Certificates(args.folder)
    elif args.command == "serve":
        _serve_command(args)
    else:
        _show_command(args)


if __name__ == "__main__":
    main()
