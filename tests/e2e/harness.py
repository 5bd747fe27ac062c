"""Runs the real quorvel-bot binary the way the outside job does, against the stand-in homeserver.

Each test gets a fresh layout <tmp>/quorvel/config.yaml and <tmp>/work (the working folder),
a clean environment, stdin closed, and at most the stand-ins it starts itself. Every run is
checked here for what must hold in any case: nothing on stdout, neither the password nor
an access token anywhere in the log, and after a successful login one logout as the run's
last request.
"""

import atexit
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
from dataclasses import dataclass

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin"))

import homeserver  # noqa: E402  (found through the path above)
from homeserver import Homeserver  # noqa: E402,F401

BOT = os.environ.get("QUORVEL_BOT", "")
VERSION = os.environ.get("QUORVEL_BOT_VERSION", "")
USER_AGENT = f"quorvel-bot/{VERSION}"

USER = "bot"
# Characters the request writer must escape (& < >) and one it must not (ä).
PASSWORD = "s3cr&t<pw>ä"
ROOM = "!abcDEF:example.org"
ROOM_SEGMENT = "%21abcDEF:example.org"
TOKEN = "syt_Ym90_standinAccessToken"

LOGIN_PATH = "/_matrix/client/r0/login"
LOGOUT_PATH = "/_matrix/client/r0/logout"
PREFIX = re.compile(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
TXN = re.compile(r"quorvel_(0|[1-9][0-9]*)_1")

# ---------------------------------------------------------------------------
# Plans and what the bot makes of them

FIELDS = ("hour", "class", "representative", "teacher", "subject", "room", "note")
LABELS = ("Stunde", "Klasse", "Vertreter", "Lehrer", "Fach", "Raum", "Hinweis")

# The two entries of the log example in doc/operating.md (the README shows the first).
MATHE = {"hour": "3", "class": "7b", "representative": "KL", "teacher": "MZ",
         "subject": "Mathe", "room": "A12", "note": "Aufgaben"}
ENGLISCH = {"hour": "1", "class": "10a", "representative": "RT", "teacher": "BO",
            "subject": "Englisch", "room": "B7", "note": ""}
# A value with an ampersand and letters beyond ASCII.
MUSIK = {"hour": "5", "class": "9c", "representative": "HÖ", "teacher": "WE",
         "subject": "Musik", "room": "Aula Süd", "note": "Noten & Ständer mitbringen"}


def plan(records):
    """The plan argument for these records: base64 of their JSON array."""
    text = json.dumps(records, ensure_ascii=False, separators=(",", ":"))
    return base64.b64encode(text.encode()).decode()


def raw_plan(text):
    return base64.b64encode(text.encode()).decode()


def log_list(records):
    """A list of records as the log writes it."""
    return "[" + " ".join("{" + " ".join(r.get(f, "") for f in FIELDS) + "}" for r in records) + "]"


def announcement(today, next_day):
    def blocks(records):
        return "".join("".join(f"<br>{label}: <b>{r.get(f, '')}</b>" for label, f in zip(LABELS, FIELDS))
                       + "<br>" for r in records)
    text = ""
    if today:
        text += "<b>Vertretung - Heute</b>" + blocks(today)
    if next_day:
        text += "<br><b>Vertretung - Nächster Tag</b>" + blocks(next_day)
    return text


def plain_text(html):
    """The plain-text fallback of an announcement whose values hold no markup or outer blanks."""
    return html.replace("<br>", "\n").replace("<b>", "**").replace("</b>", "**").strip()


def json_string(text):
    """A JSON string with the escapes of the bot's request writer."""
    out = ['"']
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch in "\n\r\t":
            out.append({"\n": "\\n", "\r": "\\r", "\t": "\\t"}[ch])
        elif ord(ch) < 0x20 or ch in "<>&\u2028\u2029":
            out.append(f"\\u{ord(ch):04x}")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def content_body(today, next_day):
    """The JSON body of the send for these two lists."""
    html = announcement(today, next_day)
    return ('{"msgtype":"m.text","body":' + json_string(plain_text(html))
            + ',"format":"org.matrix.custom.html","formatted_body":' + json_string(html) + "}").encode()


def login_body(user=USER, password=PASSWORD):
    identifier = '{"type":"m.id.user"' + (f',"user":{json_string(user)}' if user else "") + "}"
    return ('{"type":"m.login.password","identifier":' + identifier
            + (f',"password":{json_string(password)}' if password else "") + "}").encode()


# ---------------------------------------------------------------------------
# Throwaway certificates, made once per test process

_certificates = None


def certificates():
    global _certificates
    if _certificates is None:
        folder = tempfile.mkdtemp(prefix="quorvel-certs-")
        atexit.register(shutil.rmtree, folder, True)
        _certificates = homeserver.Certificates(folder)
    return _certificates


# ---------------------------------------------------------------------------


@dataclass
class Run:
    status: int
    stderr: str
    started_ns: int
    ended_ns: int


def yaml_quoted(text):
    """A YAML double-quoted scalar; control characters go in as escapes, which YAML requires."""
    text = text.replace("\\", "\\\\").replace('"', '\\"')
    return '"' + re.sub(r"[\x00-\x1f\x7f]", lambda m: f"\\x{ord(m.group()):02x}", text) + '"'


class BotTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        if not BOT or not os.access(BOT, os.X_OK):
            self.fail(f"QUORVEL_BOT does not name the built quorvel-bot: {BOT!r}")
        self.root = tempfile.mkdtemp(prefix="quorvel-e2e-")
        self.addCleanup(shutil.rmtree, self.root, True)
        os.makedirs(os.path.join(self.root, "quorvel"))
        self.work = os.path.join(self.root, "work")
        os.makedirs(self.work)
        self.config_path = os.path.join(self.root, "quorvel", "config.yaml")
        self.secrets = {PASSWORD, TOKEN}
        self.homeservers = []

    # -- set-up pieces

    def start_homeserver(self, tls=None, **options):
        """A stand-in on 127.0.0.1 for this test; tls names a certificate pair ("server", "expired", ...)."""
        options.setdefault("password", PASSWORD)
        pair = certificates().pair(tls) if tls else None
        hs = Homeserver(tls=pair, **options).start()
        self.addCleanup(hs.stop)
        self.secrets.add(hs.access_token)
        self.homeservers.append(hs)
        return hs

    def write_config(self, url, user=USER, password=PASSWORD, room=ROOM):
        self.secrets.add(password)
        self.write_config_text(
            "bot:\n"
            f"  homeserver_url: {yaml_quoted(url)}\n"
            f"  user: {yaml_quoted(user)}\n"
            f"  password: {yaml_quoted(password)}\n"
            f"  room_id: {yaml_quoted(room)}\n")

    def write_config_text(self, text):
        with open(self.config_path, "w", encoding="utf-8") as out:
            out.write(text)

    def run_bot(self, *args, env=None):
        """Runs the bot in the working folder with these arguments; checks stdout and secrets."""
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC"}
        environment.update(env or {})
        before = [len(hs.received()) for hs in self.homeservers]
        started = time.time_ns()
        try:
            done = subprocess.run([BOT, *args], cwd=self.work, env=environment,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        except subprocess.TimeoutExpired as expired:
            self.fail(f"quorvel-bot did not end: {expired}")
        ended = time.time_ns()
        stderr = done.stderr.decode("utf-8", "replace")
        self.assertEqual(done.stdout, b"", "quorvel-bot wrote to standard output")
        for secret in self.secrets:
            if secret:
                for form in {secret, json_string(secret)[1:-1], urllib.parse.quote(secret)}:
                    self.assertNotIn(form, stderr, "a secret reached the log")
        run = Run(done.returncode, stderr, started, ended)
        self.assert_session_ended(run, [hs.received()[n:] for hs, n in zip(self.homeservers, before)])
        return run

    def assert_session_ended(self, run, requests):
        """requests: what each stand-in received during the run. The run is logged in once it
        wrote a line after the login's (a refused login ends with its fatal line as the second);
        then its last request, on the login's server, is its one logout, with the token of the
        login's answer, on the connection of the request before where that one was kept open."""
        if not requests:
            return  # no stand-in to ask
        logged_in = len(re.findall("^" + PREFIX.pattern, run.stderr, re.MULTILINE)) >= 3
        logouts = [r for received in requests for r in received if r.kind() == "logout"]
        if not logged_in:
            self.assertEqual(logouts, [], "a logout without a successful login")
            return
        self.assertEqual(len(logouts), 1, f"{len(logouts)} logouts")
        [received] = [received for received in requests if any(r.kind() == "login" for r in received)]
        logout = received[-1]
        self.assertEqual(logout.kind(), "logout", "the logout is not the run's last request")
        login = next(r for r in received if r.kind() == "login")
        answered = [r for r in received if r.kind() == "login" and isinstance(r.answer, homeserver.Answer)
                    and 200 <= r.answer.status <= 299]
        token = json.loads(answered[-1].answer.body).get("access_token")
        self.assertEqual(logout.method, "POST")
        self.assertEqual(logout.target, login.target.replace(LOGIN_PATH, LOGOUT_PATH, 1))
        self.assertEqual(logout.body, b"{}")
        self.assert_headers(logout, login.header("Host"), b"{}", f"Bearer {token}" if token else None)
        before = received[-2]
        if isinstance(before.answer, homeserver.Answer) and not any(
                v.lower() == "close" for n, v in before.answer.headers if n.lower() == "connection"):
            self.assertEqual(logout.connection, before.connection, "the logout did not reuse the connection")

    def https_env(self):
        return {"SSL_CERT_FILE": certificates().ca}

    # -- checks

    def assert_log(self, run, expected, status):
        """The log is exactly these lines, in order: each a text (after the prefix) or a
        compiled pattern that the whole text must match; then the exit status."""
        log, pos = run.stderr, 0
        for item in expected:
            prefix = PREFIX.match(log, pos)
            self.assertIsNotNone(prefix, f"no log prefix at offset {pos} for {item!r} in:\n{log}")
            pos = prefix.end()
            if isinstance(item, str):
                self.assertEqual(log[pos:pos + len(item) + 1], item + "\n", f"log:\n{log}")
                pos += len(item) + 1
            else:
                # A pattern with re.DOTALL stands for a last text that may span several lines.
                end = len(log) - 1 if item.flags & re.DOTALL else log.find("\n", pos)
                self.assertTrue(end >= pos and log[end] == "\n", f"unterminated last line in:\n{log}")
                self.assertIsNotNone(item.fullmatch(log[pos:end]),
                                     f"{log[pos:end]!r} does not match {item.pattern!r}; log:\n{log}")
                pos = end + 1
        self.assertEqual(log[pos:], "", f"more log than expected:\n{log}")
        self.assertEqual(run.status, status, f"exit status; log:\n{log}")

    def assert_headers(self, request, host, body, authorization=None):
        names = [n.lower() for n, _ in request.headers]
        self.assertEqual(len(names), len(set(names)), f"a header twice: {request.headers}")
        self.assertEqual(request.header("Host"), host)
        self.assertEqual(request.header("User-Agent"), USER_AGENT)
        self.assertIsNone(request.header("Transfer-Encoding"), "the body goes with its length")
        if body:
            self.assertEqual(request.header("Content-Type"), "application/json")
            self.assertEqual(request.header("Content-Length"), str(len(body)))
        else:
            self.assertIsNone(request.header("Content-Type"))
        self.assertEqual(request.header("Authorization"), authorization)

    def assert_login(self, request, hs, base_path="", query=None, body=None, host=None):
        self.assertEqual(request.method, "POST")
        self.assertEqual(request.version, "HTTP/1.1")
        self.assertEqual(request.target, base_path + LOGIN_PATH + (f"?{query}" if query else ""))
        body = login_body() if body is None else body
        self.assertEqual(request.body, body)
        self.assertEqual(request.kind(), "login")
        self.assert_headers(request, host or f"127.0.0.1:{hs.port}", body)

    def assert_send(self, request, hs, run, content, room_segment=ROOM_SEGMENT, base_path="",
                    query=None, token=TOKEN, host=None):
        """Checks the send request; returns its path decoded, as failure texts show it."""
        self.assertEqual(request.method, "PUT")
        self.assertEqual(request.version, "HTTP/1.1")
        path = f"{base_path}/_matrix/client/r0/rooms/{room_segment}/send/m.room.message/"
        self.assertTrue(request.target.startswith(path), request.target)
        rest = request.target[len(path):]
        txn, _, got_query = rest.partition("?")
        self.assertEqual(got_query or None, query)
        match = TXN.fullmatch(txn)
        self.assertIsNotNone(match, f"transaction ID {txn!r}")
        self.assertTrue(run.started_ns <= int(match.group(1)) <= run.ended_ns,
                        f"transaction ID {txn!r} does not hold the time of the run in nanoseconds")
        self.assertEqual(request.body, content)
        self.assert_headers(request, host or f"127.0.0.1:{hs.port}", content,
                            f"Bearer {token}" if token else None)
        return urllib.parse.unquote(request.path)
