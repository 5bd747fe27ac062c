"""Forms of the homeserver URL setting: where the requests go, and which settings fail."""

import re

from bot_case import TOKEN, BotTestCase, ENGLISCH, MATHE
from harness import certificates, plan

REQUEST_ERROR = re.compile(r"request error: \S.*")


class RequestUrls(BotTestCase):
    def test_base_path_and_query(self):
        hs = self.start_homeserver()
        base = hs.url()
        # setting -> (path in front of the API path, query sent with every request)
        cases = {
            base: ("", None),
            base + "/": ("", None),
            base + "/matrix": ("/matrix", None),
            base + "/matrix/": ("/matrix", None),
            base + "/a/b//": ("/a/b/", None),
            base + "#top": ("", None),
            base + "/?z=9&a=1": ("", "a=1&z=9"),
            base + "/hs?z=9&m=a%20b&a=1#top": ("/hs", "a=1&m=a+b&z=9"),
        }
        for url, (base_path, query) in cases.items():
            with self.subTest(url=url):
                self.write_config(url)
                hs.requests.clear()
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
                self.assertEqual(run.status, 0, run.stderr)
                login, send, _logout = hs.received()
                self.assert_login(login, hs, base_path=base_path, query=query)
                self.assert_send(send, hs, run, send.body, base_path=base_path, query=query)

    def test_user_information_goes_as_basic_credentials(self):
        hs = self.start_homeserver()
        # user information -> the login's Authorization: the colon is always there
        cases = {"bot:pw": "Basic Ym90OnB3", "bot": "Basic Ym90Og==", "": "Basic Og=="}
        for userinfo, authorization in cases.items():
            with self.subTest(userinfo=userinfo):
                self.write_config(f"http://{userinfo}@127.0.0.1:{hs.port}")
                hs.requests.clear()
                run = self.run_bot(plan([MATHE]), "-")
                self.assertEqual(run.status, 0, run.stderr)
                [login], [send] = hs.received("login"), hs.received("send")
                self.assertEqual(login.header("Authorization"), authorization)
                self.assertEqual(send.header("Authorization"), f"Bearer {TOKEN}")

    def test_failure_text_shows_the_path_without_query(self):
        hs = self.start_homeserver(password="not the configured one")
        self.write_config(hs.url() + "/hs/?b=2&a=1")
        run = self.run_bot("-", "-")
        self.assert_log(run, ["3", "failed to POST /hs/_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): "
                                   "Invalid username or password"], status=1)
        [login] = hs.received()
        self.assert_login(login, hs, base_path="/hs", query="a=1&b=2")

    def test_bare_host_means_https_to_that_host(self):
        # Port 443 is out of reach for a test, so the stand-in serves as the HTTPS proxy and
        # ends the tunnel itself: the CONNECT shows the host and port the bot chose.
        hs = self.start_homeserver(tunnel_tls=certificates().server())
        self.write_config("quorvel.test")
        env = dict(self.https_env(), HTTPS_PROXY=hs.url())
        run = self.run_bot(plan([MATHE]), plan([ENGLISCH]), env=env)
        self.assertEqual(run.status, 0, run.stderr)
        connect, login, send, _logout = hs.received()
        self.assertEqual((connect.method, connect.target), ("CONNECT", "quorvel.test:443"))
        self.assertEqual((login.tunnel, send.tunnel), ("quorvel.test:443", "quorvel.test:443"))
        self.assert_login(login, hs, host="quorvel.test")
        self.assert_send(send, hs, run, send.body, host="quorvel.test")


class UnusableUrls(BotTestCase):
    def test_letter_first_host_and_port_is_a_scheme(self):
        # "localhost:PORT" reads as the scheme "localhost": a request error, and nothing reaches
        # the stand-in that listens on that very port.
        hs = self.start_homeserver()
        self.write_config(f"localhost:{hs.port}")
        run = self.run_bot(plan([MATHE]), "-")
        self.assert_log(run, ["3", re.compile(r"request error: .*(?i:scheme|protocol).*")], status=1)
        self.assertEqual(hs.received(), [])

    def test_empty_url_has_no_host(self):
        self.write_config("")
        run = self.run_bot(plan([MATHE]), "-")
        self.assert_log(run, ["3", REQUEST_ERROR], status=1)

    def test_settings_that_fail_before_any_request(self):
        hs = self.start_homeserver()
        port = hs.port
        # setting -> the part of it the failure must quote
        cases = {
            f"127.0.0.1:{port}": f"127.0.0.1:{port}",              # a colon in the first segment
            f"http://127.0.0 .1:{port}/": f"http://127.0.0 .1:{port}/",
            "http://127.0.0.1:8a48/": "http://127.0.0.1:8a48/",
            f"http://127.0.0.1:{port}/%zz": f"http://127.0.0.1:{port}/%zz",
            f"http://127.0.0.1:{port}/a\x01": f"http://127.0.0.1:{port}/a",
        }
        for url, quoted in cases.items():
            with self.subTest(url=url):
                self.write_config(url)
                run = self.run_bot(plan([MATHE]), "-")
                self.assert_log(run, ["3", re.compile(r"\S.*")], status=1)
                failure = run.stderr.split("\n")[1][20:]
                self.assertFalse(failure.startswith("request error"), failure)
                self.assertIn(quoted, failure, "the failure does not quote the setting")
        self.assertEqual(hs.received(), [])
