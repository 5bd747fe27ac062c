"""The logout that ends every run after a successful login: its request, and that nothing the
caller sees depends on how the homeserver answers it. (The harness checks in every run that
the logout is the last request, once, with the login's token.)"""

import os
import re
import subprocess
import time

from bot_case import BOT, BotTestCase, ENGLISCH, MATHE, ROOM
from harness import log_list, plan
from homeserver import Closed, Reset, Silent, html_page, json_answer, matrix_error

RUN_LINES = ["3", plan([MATHE]), log_list([MATHE]), f"{log_list([ENGLISCH])} {log_list([MATHE])}"]
SEND_REFUSED = re.compile(rf"failed to PUT /_matrix/client/r0/rooms/{re.escape(ROOM)}/send/m\.room\.message/"
                          r"quorvel_\d+_1: M_FORBIDDEN \(HTTP 403\): not in the room")

# How a run goes before its logout: (arguments, refuse the send, log lines, status, requests).
RUNS = {
    "sent": ((plan([MATHE]), plan([ENGLISCH])), False, RUN_LINES, 0, ["login", "send", "logout"]),
    "failed send": ((plan([MATHE]), plan([ENGLISCH])), True, RUN_LINES + [SEND_REFUSED], 1,
                    ["login", "send", "logout"]),
    "nothing to send": (("-", "-"), False, ["3", "-", "[] []"], 0, ["login", "logout"]),
    "malformed plan": (("--", "-"), False, ["3", "--", re.compile(r"\S.*")], 1, ["login", "logout"]),
}

# The limit of the whole logout, and what a loaded machine may add to a run around it.
LOGOUT_LIMIT_S = 10
MARGIN_S = 8


def logout_answers(token):
    """How the homeserver may answer the logout; none of them shows in the run."""
    return {
        "logged out": None,
        "500 with a Matrix error": matrix_error(500, "M_UNKNOWN", "Internal server error"),
        "500 page": html_page(500),
        "401 that repeats the token": matrix_error(401, "M_UNKNOWN_TOKEN", f"Unknown token {token}"),
        "connection closed": Closed(),
        "connection reset": Reset(),
        "no answer": Silent(),
    }


class Logout(BotTestCase):
    def setUp(self):
        super().setUp()
        self.hs = self.start_homeserver()
        self.write_config(self.hs.url())

    def test_every_answer_leaves_the_run_as_it_was(self):
        for answer_name, answer in logout_answers(self.hs.access_token).items():
            for run_name, (args, refuse, lines, status, kinds) in RUNS.items():
                with self.subTest(logout=answer_name, run=run_name):
                    self.hs.requests.clear()
                    self.hs.on("logout", answer)
                    self.hs.on("send", matrix_error(403, "M_FORBIDDEN", "not in the room") if refuse else None)
                    run = self.run_bot(*args)
                    self.assert_log(run, lines, status=status)
                    self.assertEqual([r.kind() for r in self.hs.received()], kinds)
                    seconds = (run.ended_ns - run.started_ns) / 1e9
                    self.assertLess(seconds, LOGOUT_LIMIT_S + MARGIN_S, "the logout held up the end of the run")

    def test_a_failure_is_on_record_before_the_logout(self):
        # Stopped while the logout waits, the run has already written its fatal line.
        self.hs.on("send", matrix_error(403, "M_FORBIDDEN", "not in the room"))
        self.hs.on("logout", Silent())
        log = os.path.join(self.root, "stderr")
        with open(log, "wb") as stderr:
            bot = subprocess.Popen([BOT, plan([MATHE]), plan([ENGLISCH])], cwd=self.work, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=stderr, env={"TZ": "UTC"})
        self.addCleanup(bot.wait)
        self.addCleanup(bot.kill)
        deadline = time.monotonic() + 30
        while not self.hs.received("logout") and time.monotonic() < deadline and bot.poll() is None:
            time.sleep(0.05)
        self.assertTrue(self.hs.received("logout"), "no logout")
        bot.kill()
        bot.wait()
        with open(log, encoding="utf-8") as written:
            self.assertRegex(written.read().splitlines()[-1], SEND_REFUSED.pattern)

    def test_each_run_logs_out_its_own_login(self):
        # A new token at every login: the logout carries the one of its own run (the harness
        # compares it with the login's answer).
        tokens = [f"syt_Ym90_run{n}Token" for n in range(3)]
        self.secrets.update(tokens)
        for token in tokens:
            with self.subTest(token=token):
                self.hs.requests.clear()
                self.hs.access_token = token
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
                self.assert_log(run, RUN_LINES, status=0)
                self.assertEqual(self.hs.received("logout")[0].header("Authorization"), f"Bearer {token}")

    def test_none_after_a_failed_login(self):
        for name, answer in {"refused": matrix_error(403, "M_FORBIDDEN", "Invalid username or password"),
                             "no token in a 2xx answer that does not decode": json_answer(200, []),
                             "connection closed": Closed()}.items():
            with self.subTest(name):
                self.hs.requests.clear()
                self.hs.on("login", answer)
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
                self.assertEqual(run.status, 1)
                self.assertEqual([r.kind() for r in self.hs.received()], ["login"])
