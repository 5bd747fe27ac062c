"""Network faults and redirects between the bot and the homeserver."""

import re

from bot_case import BotTestCase, ENGLISCH, MATHE
from harness import log_list, plan
from homeserver import CutShort, Reset, redirect, unused_port

REQUEST_ERROR = re.compile(r"request error: \S.*")
READ_FAILED = re.compile(r"failed to read response body: \S.*")
RUN_LINES = ["3", plan([MATHE]), log_list([MATHE]), f"{log_list([ENGLISCH])} {log_list([MATHE])}"]

HEAD_200 = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 90\r\n\r\n"

# answer -> the failure it must give
FAULTS = {
    "reset before the answer": (Reset(), REQUEST_ERROR),
    "reset inside the status line": (Reset(b"HTTP/1.1 20"), REQUEST_ERROR),
    "reset inside the headers": (Reset(b"HTTP/1.1 200 OK\r\nContent-Type: appl"), REQUEST_ERROR),
    "reset inside the body": (Reset(HEAD_200 + b'{"access_token":"syt_'), READ_FAILED),
    "2xx body cut short": (CutShort(200, b'{"access_token":"syt_', 90), READ_FAILED),
    "error body cut short": (CutShort(403, b'{"errcode":"M_FORB', 60), READ_FAILED),
}


class Faults(BotTestCase):
    def setUp(self):
        super().setUp()
        self.hs = self.start_homeserver()
        self.write_config(self.hs.url())

    def test_connection_refused(self):
        self.write_config(f"http://127.0.0.1:{unused_port()}")
        run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
        self.assert_log(run, ["3", REQUEST_ERROR], status=1)

    def test_login_faults(self):
        for name, (answer, failure) in FAULTS.items():
            with self.subTest(name):
                self.hs.requests.clear()
                self.hs.on("login", answer)
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
                self.assert_log(run, ["3", failure], status=1)
                [login] = self.hs.received()
                self.assert_login(login, self.hs)

    def test_send_faults(self):
        for name, (answer, failure) in FAULTS.items():
            with self.subTest(name):
                self.hs.requests.clear()
                self.hs.on("send", answer)
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
                self.assert_log(run, RUN_LINES + [failure], status=1)
                login, send, _logout = self.hs.received()
                self.assert_send(send, self.hs, run, send.body)


class Redirects(BotTestCase):
    def test_redirect_loop(self):
        hs = self.start_homeserver()
        self.write_config(hs.url())
        hs.on("login", lambda request: redirect(hs.url() + request.target))
        run = self.run_bot(plan([MATHE]), "-")
        self.assert_log(run, ["3", REQUEST_ERROR], status=1)
        logins = hs.received()
        self.assertTrue(2 <= len(logins) <= 11, f"{len(logins)} requests for at most 10 redirects")
        for login in logins:
            self.assert_login(login, hs)

    def test_login_not_redirected_elsewhere(self):
        # The password goes only where the configuration points: not to another port, another
        # host, a Location with user information, nor from https to plain http.
        first, second = self.start_homeserver(), self.start_homeserver()
        secure = self.start_homeserver(tls="server")
        targets = {
            "another port": (first, second.url("localhost")),
            "the IPv6 loopback": (first, f"http://[::1]:{first.port}"),
            "user information": (first, f"http://bot:l0cati0n-secret@127.0.0.1:{second.port}"),
            "https to http": (secure, f"http://localhost:{second.port}"),
        }
        for name, (origin, location) in targets.items():
            with self.subTest(name):
                origin.requests.clear()
                self.write_config(origin.url("localhost") if origin is secure else origin.url())
                origin.on("login", lambda request, location=location: redirect(location + request.target + "?x=1"))
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]), env=self.https_env() if origin is secure else None)
                self.assert_log(run, ["3", re.compile(r"request error: redirect to \S+/_matrix/client/r0/login "
                                                      r"not followed: .*")], status=1)
                self.assertNotIn("?x=1", run.stderr)
                self.assertNotIn("l0cati0n-secret", run.stderr)
                self.assertEqual([r.kind() for r in origin.received()], ["login"])
        self.assertEqual(second.received(), [], "the login reached another server")

    def test_token_does_not_follow_to_another_host(self):
        first, second = self.start_homeserver(), self.start_homeserver()
        self.write_config(first.url())
        first.on("send", lambda request: redirect(second.url("localhost") + request.target))
        run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
        login, send, _logout = first.received()
        self.assert_send(send, first, run, send.body)
        self.assertEqual(second.received(), [], "the send reached another server")
        self.assert_log(run, RUN_LINES + [re.compile(rf"request error: redirect to http://localhost:{second.port}/"
                                                     r"\S+ not followed: it leads to another host or port")],
                        status=1)

    def test_same_host_redirect_is_followed(self):
        hs = self.start_homeserver()
        self.write_config(hs.url())
        hs.on("login", lambda request: redirect("/moved" + request.target) if not request.target.startswith("/moved")
              else None)
        run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
        self.assert_log(run, RUN_LINES, status=0)
        [redirected, login, send, _logout] = hs.received()
        self.assertEqual(login.target, "/moved/_matrix/client/r0/login")
        self.assertEqual(login.body, redirected.body)
        self.assert_send(send, hs, run, send.body)
