"""Refusals: every error status, with and without a Matrix error, on the login and on the send.
Each is one request (nothing retried), one fatal line in its exact form, status 1."""

import itertools
import json

from bot_case import BotTestCase, ENGLISCH, MATHE
from harness import log_list, plan
from homeserver import REASONS, Answer, html_page, matrix_error

STATUSES = (401, 403, 404, 413, 429, 500, 502, 503, 504)

MATRIX_ERRORS = {
    401: ("M_UNKNOWN_TOKEN", "Invalid access token passed."),
    403: ("M_FORBIDDEN", "You are not invited to this room."),
    404: ("M_NOT_FOUND", "Unknown room"),
    413: ("M_TOO_LARGE", "event too large"),
    429: ("M_LIMIT_EXCEEDED", "Too Many Requests"),
    500: ("M_UNKNOWN", "Internal server error"),
    502: ("M_UNKNOWN", "Bad gateway: upstream closed"),
    503: ("M_UNKNOWN", "Server is shutting down"),
    504: ("M_UNKNOWN", "Timed out waiting for the database"),
}


def json_body(status, value):
    return Answer(status, json.dumps(value).encode(), [("Content-Type", "application/json")])


# Bodies that hold no Matrix error, used in turn across the statuses.
NO_MATRIX_ERROR = [
    lambda status: Answer(status),
    html_page,
    lambda status: json_body(status, {"error": "no code here"}),
    lambda status: json_body(status, {"errcode": "", "error": "empty code"}),
    lambda status: json_body(status, {"errcode": 5, "error": "code is a number"}),
    lambda status: json_body(status, ["M_FORBIDDEN"]),
    lambda status: json_body(status, None),
    lambda status: Answer(status, b"Service temporarily unavailable\n", [("Content-Type", "text/plain")]),
]


def refusals():
    """(name, answer, the failure's text after "failed to METHOD PATH: ")"""
    bodies = itertools.cycle(NO_MATRIX_ERROR)
    for status in STATUSES:
        errcode, error = MATRIX_ERRORS[status]
        yield (f"{status} with Matrix error", matrix_error(status, errcode, error),
               f"{errcode} (HTTP {status}): {error}")
        yield (f"{status} without Matrix error", next(bodies)(status), f"{status} {REASONS[status]}")
    yield ("retry_after_ms is not heeded",
           json_body(429, {"errcode": "M_LIMIT_EXCEEDED", "error": "Too Many Requests", "retry_after_ms": 1}),
           "M_LIMIT_EXCEEDED (HTTP 429): Too Many Requests")
    yield ("error not a text", json_body(500, {"errcode": "M_UNKNOWN", "error": 17}), "M_UNKNOWN (HTTP 500): ")
    yield ("error missing", json_body(403, {"errcode": "M_FORBIDDEN"}), "M_FORBIDDEN (HTTP 403): ")
    yield ("own reason phrase", Answer(502, b"", reason="Upstream Down"), "502 Upstream Down")


class Refusals(BotTestCase):
    def setUp(self):
        super().setUp()
        self.hs = self.start_homeserver()
        self.write_config(self.hs.url())

    def test_login_refused(self):
        for name, answer, text in refusals():
            with self.subTest(name):
                self.hs.requests.clear()
                self.hs.on("login", answer)
                run = self.run_bot(plan([MATHE]), "-")
                self.assert_log(run, ["3", f"failed to POST /_matrix/client/r0/login: {text}"], status=1)
                [login] = self.hs.received()
                self.assert_login(login, self.hs)

    def test_send_refused(self):
        for name, answer, text in refusals():
            with self.subTest(name):
                self.hs.requests.clear()
                self.hs.on("send", answer)
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
                login, send, _logout = self.hs.received()
                path = self.assert_send(send, self.hs, run, send.body)
                self.assert_log(run, ["3", plan([MATHE]), log_list([MATHE]),
                                      f"{log_list([ENGLISCH])} {log_list([MATHE])}",
                                      f"failed to PUT {path}: {text}"], status=1)
