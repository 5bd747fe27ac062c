#!/usr/bin/env python3
"""The built quorvel-bot against homeserver answers of 50 MB: a login answer, a refusal of the
login and a send answer, each with an array of numbers under a key that no reader takes. Each
run has to end by itself with one of its outcomes (the body read, or refused as too large), and
its peak memory has to stay below 200 MiB: values that the bot skips cost it nothing.

The programs come from the environment: QUORVEL_BOT and GNU_TIME. QUORVEL_RSS_BOUND=0 leaves the
memory unchecked (the sanitizers' own bookkeeping outgrows any bound)."""

import json
import os
import re
import unittest

from hardening_test import BOT, Layout, fitting_plan, setUpModule  # noqa: F401
from homeserver import Answer

BOUND_MIB = 200
CHECK_BOUND = os.environ.get("QUORVEL_RSS_BOUND", "1") != "0"
LOGIN = "/_matrix/client/r0/login"
READ_FAILED = r"failed to read response body: .*"
LISTS = r"\[.*\] \[.*\]"  # the last line of a run that sent its message


def numbers(size=50_000_000):
    """A JSON array of seven-digit numbers of about `size` bytes."""
    return "[" + ",".join(["1234567"] * (size // 8)) + "]"


def answer(status, members):
    """A JSON object with these members (JSON source texts) followed by the numbers."""
    body = "{" + "".join(f"{json.dumps(key)}:{value}," for key, value in members.items()) + '"x":' + numbers() + "}"
    return Answer(status, body.encode(), [("Content-Type", "application/json")])


class HostileAnswers(unittest.TestCase):
    def test_large_answers(self):
        argument = fitting_plan('[{"hour":"1"}]')
        cases = {
            # name: (kind of request, answer for the stand-in's token, pattern of the last log line, status)
            "login answer": ("login", lambda token: answer(200, {"access_token": json.dumps(token)}),
                             [(0, LISTS), (1, READ_FAILED)]),
            "refused login": ("login", lambda token: answer(403, {"errcode": '"M_FORBIDDEN"', "error": '"no"'}),
                              [(1, f"failed to POST {LOGIN}: M_FORBIDDEN \\(HTTP 403\\): no"), (1, READ_FAILED)]),
            "send answer": ("send", lambda token: answer(200, {"event_id": '"$e"'}),
                            [(0, LISTS), (1, READ_FAILED)]),
        }
        for name, (kind, make, outcomes) in cases.items():
            with self.subTest(name):
                layout = Layout(self)
                layout.server.on(kind, make(layout.server.access_token))
                status, lines = layout.run(name, BOT, argument, "-")
                self.assertTrue(lines, name)
                self.assertTrue(any(status == want and re.fullmatch(pattern, lines[-1])
                                    for want, pattern in outcomes), f"{name}: {status} {lines[-1][:300]!r}")
                if CHECK_BOUND:
                    self.assertLess(layout.peak_mib, BOUND_MIB, name)


if __name__ == "__main__":
    unittest.main()
