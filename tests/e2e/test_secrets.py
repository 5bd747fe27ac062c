"""No secret in the bot's log, whatever the homeserver echoes or however a proxy setting fails."""

import base64
import urllib.parse

from bot_case import ENGLISCH, MATHE, PASSWORD, TOKEN, USER, BotTestCase
from harness import echoed, json_string, log_list, plan
from homeserver import Answer, matrix_error

RUN_LINES = ["3", plan([MATHE]), log_list([MATHE]), f"{log_list([ENGLISCH])} {log_list([MATHE])}"]
# Characters that end a URL's user information early or that URLs escape.
PROXY_PASSWORD = "pr:x/y@z ä"




class EchoedSecrets(BotTestCase):
    def test_login_and_send_failures_hide_what_the_server_echoes(self):
        # kind -> the answer, and the log lines before the failure
        cases = {
            "login, in the Matrix error": ("login", lambda r: matrix_error(403, "M_FORBIDDEN", echoed(r, PASSWORD, TOKEN)),
                                           ["3"]),
            "send, in the Matrix error": ("send", lambda r: matrix_error(500, "M_UNKNOWN", echoed(r, PASSWORD, TOKEN)),
                                          RUN_LINES),
            "send, in the reason phrase": ("send", lambda r: Answer(502, b"", reason=r.header("Authorization")),
                                           RUN_LINES),
        }
        for name, (kind, answer, before) in cases.items():
            with self.subTest(name):
                hs = self.start_homeserver(user=USER)
                self.write_config(hs.url())
                hs.on(kind, answer)
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))  # scans the log for every form of each secret
                last = run.stderr.splitlines()[-1]
                self.assertIn("xxxxx", last)
                self.assertEqual(run.status, 1)
                self.assertEqual(len(run.stderr.splitlines()), len(before) + 1, run.stderr)


class ProxySecrets(BotTestCase):
    def test_a_refused_proxy_setting_is_logged_with_its_password_masked(self):
        quoted = urllib.parse.quote(PROXY_PASSWORD, safe="")
        self.secrets |= {PROXY_PASSWORD, quoted, base64.b64encode(f"u:{PROXY_PASSWORD}".encode()).decode()}
        # HTTPS_PROXY -> the failure after "request error: "
        cases = {
            f"socks5://u:{quoted}@proxy.lan:1080":
                'invalid proxy "socks5://u:xxxxx@proxy.lan:1080": unsupported protocol scheme "socks5"',
            f"https://u:{quoted}@proxy.lan:3128":
                'invalid proxy "https://u:xxxxx@proxy.lan:3128": unsupported proxy scheme "https"',
            f"http://u:{quoted}@proxy.lan:99999": 'invalid proxy "http://u:xxxxx@proxy.lan:99999": invalid port',
            f"u:{PROXY_PASSWORD}@proxy.lan:3128": 'invalid proxy "u:xxxxx@proxy.lan:3128": not a URL',
            f"http://u:{PROXY_PASSWORD}@proxy.lan": 'invalid proxy "http://u:xxxxx@proxy.lan": not a URL',
        }
        self.write_config("https://matrix.example.test")
        for value, failure in cases.items():
            with self.subTest(value):
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]), env={"HTTPS_PROXY": value})
                self.assert_log(run, ["3", "request error: " + failure], status=1)
                for part in PROXY_PASSWORD.split("/") + [json_string(PROXY_PASSWORD)[1:-1]]:
                    self.assertNotIn(part, run.stderr)
