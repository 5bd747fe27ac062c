"""The end-to-end tests' case: the real quorvel-bot run the way the outside job runs it,
against the stand-in homeserver, through the shared harness (tests/support/harness.py).

Each test gets a fresh layout <tmp>/quorvel/config.yaml and <tmp>/work (the working folder),
a clean environment, stdin closed, and at most the stand-ins it starts itself. Every run is
checked here for what must hold in any case: nothing on stdout, neither the password nor
an access token anywhere in the log in any form, and after a successful login one logout as the
run's last request.
"""

import json
import os
import re
import time
import unittest
import urllib.parse
from dataclasses import dataclass

import harness
import homeserver
from harness import certificates, json_string, settings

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
# Records and what the bot makes of them

# The two entries of the log example in doc/operating.md (the README shows the first).
MATHE = {"hour": "3", "class": "7b", "representative": "KL", "teacher": "MZ",
         "subject": "Mathe", "room": "A12", "note": "Aufgaben"}
ENGLISCH = {"hour": "1", "class": "10a", "representative": "RT", "teacher": "BO",
            "subject": "Englisch", "room": "B7", "note": ""}
# A value with an ampersand and letters beyond ASCII.
MUSIK = {"hour": "5", "class": "9c", "representative": "HÖ", "teacher": "WE",
         "subject": "Musik", "room": "Aula Süd", "note": "Noten & Ständer mitbringen"}


def plain_text(html):
    """The plain-text fallback of an announcement whose values hold no markup or outer blanks."""
    return html.replace("<br>", "\n").replace("<b>", "**").replace("</b>", "**").strip()


def content_body(today, next_day):
    """The JSON body of the send for these two lists."""
    html = harness.announcement(today, next_day)
    return ('{"msgtype":"m.text","body":' + json_string(plain_text(html))
            + ',"format":"org.matrix.custom.html","formatted_body":' + json_string(html) + "}").encode()


def login_body(user=USER, password=PASSWORD):
    identifier = '{"type":"m.id.user"' + (f',"user":{json_string(user)}' if user else "") + "}"
    return ('{"type":"m.login.password","identifier":' + identifier
            + (f',"password":{json_string(password)}' if password else "") + "}").encode()


@dataclass
class Run:
    status: int
    stderr: str
    started_ns: int
    ended_ns: int


class BotTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        if not BOT or not os.access(BOT, os.X_OK):
            self.fail(f"QUORVEL_BOT does not name the built quorvel-bot: {BOT!r}")
        self.folder = harness.Folder(self, prefix="quorvel-e2e-")
        self.root, self.work, self.config_path = self.folder.root, self.folder.work, self.folder.config_path
        self.secrets = {PASSWORD, TOKEN}
        self.homeservers = []

    # -- set-up pieces

    def start_homeserver(self, tls=None, **options):
        """A stand-in on 127.0.0.1 for this test; tls names a certificate pair ("server", "expired", ...)."""
        options.setdefault("password", PASSWORD)
        pair = certificates().pair(tls) if tls else None
        hs = harness.start_standin(self, tls=pair, **options)
        self.secrets.add(hs.access_token)
        self.homeservers.append(hs)
        return hs

    def write_config(self, url, user=USER, password=PASSWORD, room=ROOM):
        self.secrets.add(password)
        self.write_config_text(settings(url, user, password, room))

    def write_config_text(self, text):
        self.folder.write_config(text)

    def run_bot(self, *args, env=None):
        """Runs the bot in the working folder with these arguments; checks stdout and secrets."""
        before = [len(hs.received()) for hs in self.homeservers]
        started = time.time_ns()
        done = harness.run(self, [BOT, *args], self.work, env)
        ended = time.time_ns()
        stderr = done.stderr.decode("utf-8", "replace")
        self.assertEqual(done.stdout, b"", "quorvel-bot wrote to standard output")
        harness.assert_no_secret(self, stderr, self.secrets, "the log")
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
