"""The send and what the bot does with the homeserver's answer to it."""

import re

from bot_case import BotTestCase, ENGLISCH, MATHE, ROOM
from harness import log_list, plan
from homeserver import Answer, json_answer, matrix_error

RUN_LINES = ["3", plan([MATHE]), log_list([MATHE]), f"{log_list([ENGLISCH])} {log_list([MATHE])}"]


class SendAnswers(BotTestCase):
    def setUp(self):
        super().setUp()
        self.hs = self.start_homeserver()

    def send(self, room=ROOM):
        self.write_config(self.hs.url(), room=room)
        self.hs.requests.clear()
        run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
        login, send, _logout = self.hs.received()
        self.assert_login(login, self.hs)
        return run, send

    def test_not_in_room(self):
        self.hs.on("send", matrix_error(403, "M_FORBIDDEN", f"User @bot:localhost not in room {ROOM}"))
        run, send = self.send()
        path = self.assert_send(send, self.hs, run, send.body)
        self.assertRegex(path, rf"^/_matrix/client/r0/rooms/{re.escape(ROOM)}/send/m\.room\.message/quorvel_\d+_1$")
        self.assert_log(run, RUN_LINES + [f"failed to PUT {path}: M_FORBIDDEN (HTTP 403): "
                                          f"User @bot:localhost not in room {ROOM}"], status=1)

    def test_failure_shows_the_room_as_configured(self):
        self.hs.on("send", matrix_error(404, "M_NOT_FOUND", "Unknown room"))
        for room, segment in [("#schule:example.org", "%23schule:example.org"),
                              ("!a b/c:x", "%21a%20b%2Fc:x"), ("", "")]:
            with self.subTest(room=room):
                run, send = self.send(room)
                self.assert_send(send, self.hs, run, send.body, room_segment=segment)
                txn = send.path.rsplit("/", 1)[1]
                self.assert_log(run, RUN_LINES + [f"failed to PUT /_matrix/client/r0/rooms/{room}/send/"
                                                  f"m.room.message/{txn}: M_NOT_FOUND (HTTP 404): Unknown room"],
                                status=1)

    def test_answer_that_does_not_decode(self):
        for name, answer in {
            "html page": Answer(200, b"<html>sent</html>", [("Content-Type", "text/html")]),
            "cut-off JSON": Answer(200, b'{"event_id":"$x', [("Content-Type", "application/json")]),
        }.items():
            with self.subTest(name):
                self.hs.on("send", answer)
                run, send = self.send()
                self.assert_send(send, self.hs, run, send.body)
                self.assert_log(run, RUN_LINES + [re.compile(r"failed to unmarshal response body: \S.*")],
                                status=1)

    def test_answer_without_event_id_is_success(self):
        for status in (200, 201, 299):
            with self.subTest(status=status):
                self.hs.on("send", json_answer(status, {"unrelated": True}))
                run, send = self.send()
                self.assert_send(send, self.hs, run, send.body)
                self.assert_log(run, RUN_LINES, status=0)
