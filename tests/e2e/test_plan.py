"""Plan arguments: the no-plan marker, empty days, malformed arguments. All after a good login."""

import json
import re

from bot_case import BotTestCase, ENGLISCH, MATHE, content_body
from harness import log_list, plan, raw_plan

ANY_FAILURE = re.compile(r"\S.*")

# Arguments that do not decode, each with the fatal line's text where its form is fixed.
MALFORMED = [
    ("--", "illegal base64 data at input byte 0"),
    # The marker is the one byte "-" and nothing else: these are base64 text.
    (" -", "illegal base64 data at input byte 0"),
    ("- ", "illegal base64 data at input byte 0"),
    ("-\n", "illegal base64 data at input byte 0"),
    ("=", "illegal base64 data at input byte 0"),
    ("W10 =", "illegal base64 data at input byte 3"),
    ("W10=W10=", "illegal base64 data at input byte 4"),
    ("W3siaG91ciI6IjMifV0-", "illegal base64 data at input byte 19"),
    ("", ANY_FAILURE),                                   # no bytes: no JSON value
    (raw_plan("[] []"), ANY_FAILURE),                   # data after the array
    (raw_plan('{"hour":"3"}'), ANY_FAILURE),            # an object, not an array
    (raw_plan('[{"hour":3}]'), ANY_FAILURE),            # the lesson period as a number
    (raw_plan('[{"note":true}]'), ANY_FAILURE),
    (raw_plan('["3"]'), ANY_FAILURE),
]


class NothingToSend(BotTestCase):
    def test_login_then_empty_days_and_no_send(self):
        hs = self.start_homeserver()
        self.write_config(hs.url())
        cases = [
            (("-", "-"), ["3", "-", "[] []"]),
            (("W10=", "W10="), ["3", "W10=", "[]", "[] []"]),
            (("bnVsbA==", "-"), ["3", "bnVsbA==", "[]", "[] []"]),
            (("-", "W10="), ["3", "-", "[] []"]),
            (("W10=", "bnVsbA=="), ["3", "W10=", "[]", "[] []"]),
        ]
        for args, lines in cases:
            with self.subTest(args=args):
                hs.requests.clear()
                run = self.run_bot(*args)
                self.assert_log(run, lines, status=0)
                login, _logout = hs.received()
                self.assert_login(login, hs)


class Malformed(BotTestCase):
    def setUp(self):
        super().setUp()
        self.hs = self.start_homeserver()
        self.write_config(self.hs.url())

    def expect_login_and_logout(self):
        login, _logout = self.hs.received()
        self.assert_login(login, self.hs)
        self.hs.requests.clear()

    def test_malformed_today(self):
        # The next day is never decoded, so a malformed one goes unnoticed.
        for today, failure in MALFORMED:
            for next_day in (plan([ENGLISCH]), "-", "--"):
                with self.subTest(today=today, next_day=next_day):
                    run = self.run_bot(today, next_day)
                    self.assert_log(run, ["3", today, failure], status=1)
                    self.expect_login_and_logout()

    def test_malformed_next_day(self):
        for next_day, failure in MALFORMED:
            with self.subTest(next_day=next_day):
                run = self.run_bot(plan([MATHE]), next_day)
                self.assert_log(run, ["3", plan([MATHE]), log_list([MATHE]), failure], status=1)
                self.expect_login_and_logout()
            with self.subTest(next_day=next_day, today="-"):
                run = self.run_bot("-", next_day)
                self.assert_log(run, ["3", "-", failure], status=1)
                self.expect_login_and_logout()

    def test_failed_login_leaves_the_arguments_alone(self):
        self.hs.password = "another one"
        run = self.run_bot("--", "--")
        self.assert_log(run, ["3", "failed to POST /_matrix/client/r0/login: M_FORBIDDEN (HTTP 403): "
                                   "Invalid username or password"], status=1)
        [login] = self.hs.received()
        self.assert_login(login, self.hs)


class ArgumentForms(BotTestCase):
    def test_wrapped_base64_is_logged_as_given(self):
        # Line breaks may stand anywhere in a plan argument; the log line keeps them.
        hs = self.start_homeserver()
        self.write_config(hs.url())
        text = plan([MATHE])
        today = text[:20] + "\n" + text[20:60] + "\r\n" + text[60:] + "\n"
        next_day = "\n".join(plan([ENGLISCH])[i:i + 16] for i in range(0, len(plan([ENGLISCH])), 16))
        run = self.run_bot(today, next_day)
        self.assert_log(run, ["3", today, log_list([MATHE]),
                              f"{log_list([ENGLISCH])} {log_list([MATHE])}"], status=0)
        login, send, _logout = hs.received()
        self.assert_send(send, hs, run, content_body([MATHE], [ENGLISCH]))

    def test_keys_in_any_case_and_unknown_keys(self):
        hs = self.start_homeserver()
        self.write_config(hs.url())
        today = raw_plan(json.dumps([{"HOUR": "3", "Class": "7b", "representative": "KL", "teacher": "MZ",
                                      "subject": "Mathe", "room": "A12", "note": "Aufgaben",
                                      "date": {"day": 21, "month": [12]}, "hour": None}]))
        run = self.run_bot(today, "-")
        self.assert_log(run, ["3", today, log_list([MATHE]), f"[] {log_list([MATHE])}"], status=0)
        login, send, _logout = hs.received()
        self.assert_send(send, hs, run, content_body([MATHE], []))
