"""The password login and what the bot does with the homeserver's answer."""

import re

from bot_case import BotTestCase, ENGLISCH, MATHE, ROOM, login_body
from harness import json_string, log_list, plan
from homeserver import Answer, html_page, json_answer

LOGIN_FAILED = "failed to POST /_matrix/client/r0/login: "
UNMARSHAL = re.compile(r"failed to unmarshal response body: \S.*")


class LoginRefused(BotTestCase):
    def setUp(self):
        super().setUp()
        self.hs = self.start_homeserver()
        self.write_config(self.hs.url())

    def login_fails_with(self, failure):
        run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
        self.assert_log(run, ["3", failure], status=1)
        [login] = self.hs.received()
        self.assert_login(login, self.hs)
        self.hs.requests.clear()

    def test_wrong_password(self):
        self.write_config(self.hs.url(), password="falsches-Passwort-42")
        run = self.run_bot(plan([MATHE]), "-")
        self.assert_log(run, ["3", LOGIN_FAILED + "M_FORBIDDEN (HTTP 403): Invalid username or password"],
                        status=1)
        [login] = self.hs.received()
        self.assert_login(login, self.hs, body=login_body(password="falsches-Passwort-42"))

    def test_empty_user_and_password_are_left_out(self):
        self.write_config_text(f"bot:\n  homeserver_url: {self.hs.url()}\n  user:\n  password: ''\n"
                               f"  room_id: {json_string(ROOM)}\n")
        run = self.run_bot("-", "-")
        self.assert_log(run, ["3", LOGIN_FAILED + "M_FORBIDDEN (HTTP 403): Invalid username or password"],
                        status=1)
        [login] = self.hs.received()
        self.assert_login(login, self.hs, body=b'{"type":"m.login.password","identifier":{"type":"m.id.user"}}')

    def test_bad_gateway_page(self):
        self.hs.on("login", html_page(502))
        self.login_fails_with(LOGIN_FAILED + "502 Bad Gateway")

    def test_answers_that_do_not_decode(self):
        cases = {
            "html page": Answer(200, b"<html><body>Welcome</body></html>", [("Content-Type", "text/html")]),
            "empty": Answer(200, b"", [("Content-Type", "application/json")]),
            "truncated JSON": Answer(200, b'{"access_token":"syt_', [("Content-Type", "application/json")]),
            "token is a number": json_answer(200, {"access_token": 12, "user_id": "@bot:localhost"}),
            "well_known is a text": json_answer(200, {"access_token": "syt_x", "well_known": "x"}),
            "an array": json_answer(200, [{"access_token": "syt_x"}]),
        }
        for name, answer in cases.items():
            with self.subTest(name):
                self.hs.on("login", answer)
                self.login_fails_with(UNMARSHAL)

    def test_null_answer_is_a_failed_login(self):
        self.hs.on("login", Answer(200, b"null", [("Content-Type", "application/json")]))
        self.login_fails_with(re.compile(r"\S.*"))


class LoginWithoutToken(BotTestCase):
    def test_send_goes_without_authorization(self):
        hs = self.start_homeserver()
        self.write_config(hs.url())
        for name, answer in {
            "no access_token": {"device_id": "STANDINDEV", "user_id": "@bot:localhost"},
            "access_token null": {"access_token": None, "device_id": "STANDINDEV"},
            "empty object": {},
        }.items():
            with self.subTest(name):
                hs.requests.clear()
                hs.on("login", json_answer(200, answer))
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
                login, send, _logout = hs.received()
                path = self.assert_send(send, hs, run, send.body, token=None)
                self.assertTrue(path.startswith(f"/_matrix/client/r0/rooms/{ROOM}/send/m.room.message/"))
                self.assert_log(run, ["3", plan([MATHE]), log_list([MATHE]),
                                      f"{log_list([ENGLISCH])} {log_list([MATHE])}",
                                      f"failed to PUT {path}: M_MISSING_TOKEN (HTTP 401): Missing access token"],
                                status=1)

