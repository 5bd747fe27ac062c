"""Whole runs that post an announcement, over HTTP and HTTPS, checked byte for byte on the wire."""

from bot_case import BotTestCase, ENGLISCH, MATHE, MUSIK, content_body
from harness import log_list, plan

# The send body for MATHE today and ENGLISCH on the next day, written out in full.
EXAMPLE_CONTENT = (
    r'{"msgtype":"m.text","body":"**Vertretung - Heute**\nStunde: **3**\nKlasse: **7b**\n'
    r'Vertreter: **KL**\nLehrer: **MZ**\nFach: **Mathe**\nRaum: **A12**\nHinweis: **Aufgaben**\n\n'
    r'**Vertretung - Nächster Tag**\nStunde: **1**\nKlasse: **10a**\nVertreter: **RT**\nLehrer: **BO**\n'
    r'Fach: **Englisch**\nRaum: **B7**\nHinweis: ****","format":"org.matrix.custom.html",'
    r'"formatted_body":"\u003cb\u003eVertretung - Heute\u003c/b\u003e'
    r'\u003cbr\u003eStunde: \u003cb\u003e3\u003c/b\u003e\u003cbr\u003eKlasse: \u003cb\u003e7b\u003c/b\u003e'
    r'\u003cbr\u003eVertreter: \u003cb\u003eKL\u003c/b\u003e\u003cbr\u003eLehrer: \u003cb\u003eMZ\u003c/b\u003e'
    r'\u003cbr\u003eFach: \u003cb\u003eMathe\u003c/b\u003e\u003cbr\u003eRaum: \u003cb\u003eA12\u003c/b\u003e'
    r'\u003cbr\u003eHinweis: \u003cb\u003eAufgaben\u003c/b\u003e\u003cbr\u003e'
    r'\u003cbr\u003e\u003cb\u003eVertretung - Nächster Tag\u003c/b\u003e'
    r'\u003cbr\u003eStunde: \u003cb\u003e1\u003c/b\u003e\u003cbr\u003eKlasse: \u003cb\u003e10a\u003c/b\u003e'
    r'\u003cbr\u003eVertreter: \u003cb\u003eRT\u003c/b\u003e\u003cbr\u003eLehrer: \u003cb\u003eBO\u003c/b\u003e'
    r'\u003cbr\u003eFach: \u003cb\u003eEnglisch\u003c/b\u003e\u003cbr\u003eRaum: \u003cb\u003eB7\u003c/b\u003e'
    r'\u003cbr\u003eHinweis: \u003cb\u003e\u003c/b\u003e\u003cbr\u003e"}'
).encode()

EXAMPLE_LOG = ["3", plan([MATHE]), "[{3 7b KL MZ Mathe A12 Aufgaben}]",
               "[{1 10a RT BO Englisch B7 }] [{3 7b KL MZ Mathe A12 Aufgaben}]"]


class GoodRun(BotTestCase):
    def run_over(self, scheme):
        """One run with both days; returns the stand-in and the run."""
        hs = self.start_homeserver(tls="server" if scheme == "https" else None)
        self.write_config(hs.url())
        run = self.run_bot(plan([MATHE]), plan([ENGLISCH]),
                           env=self.https_env() if scheme == "https" else None)
        self.assert_log(run, EXAMPLE_LOG, status=0)
        return hs, run

    def test_both_days(self):
        for scheme in ("http", "https"):
            with self.subTest(scheme):
                hs, run = self.run_over(scheme)
                login, send, _logout = hs.received()
                self.assert_login(login, hs)
                self.assert_send(send, hs, run, EXAMPLE_CONTENT)
                self.assertEqual(send.connection, login.connection, "the send did not reuse the login's connection")

    def test_days(self):
        two_today = [MUSIK, MATHE]
        cases = {
            "today only": (plan(two_today), "-", two_today, []),
            "today only, next day empty": (plan(two_today), "W10=", two_today, []),
            "next day only": ("-", plan([ENGLISCH]), [], [ENGLISCH]),
            "next day only, today empty": ("W10=", plan([ENGLISCH, MUSIK]), [], [ENGLISCH, MUSIK]),
            "both, twice each": (plan([MATHE, MATHE]), plan([MUSIK, ENGLISCH]),
                                 [MATHE, MATHE], [MUSIK, ENGLISCH]),
        }
        for scheme in ("http", "https"):
            hs = self.start_homeserver(tls="server" if scheme == "https" else None)
            self.write_config(hs.url())
            env = self.https_env() if scheme == "https" else None
            for name, (today, next_day, today_list, next_list) in cases.items():
                with self.subTest(name, scheme=scheme):
                    hs.requests.clear()
                    run = self.run_bot(today, next_day, env=env)
                    lines = ["3", today] + ([log_list(today_list)] if today != "-" else [])
                    lines.append(f"{log_list(next_list)} {log_list(today_list)}")
                    self.assert_log(run, lines, status=0)
                    login, send, _logout = hs.received()
                    self.assert_login(login, hs)
                    self.assert_send(send, hs, run, content_body(today_list, next_list))

    def test_markup_characters_in_values(self):
        # The HTML goes out with its markup escaped in JSON; the "&" of a value too, in both bodies.
        hs = self.start_homeserver()
        self.write_config(hs.url())
        run = self.run_bot(plan([MUSIK]), "-")
        self.assert_log(run, ["3", plan([MUSIK]), log_list([MUSIK]), f"[] {log_list([MUSIK])}"], status=0)
        login, send, _logout = hs.received()
        self.assert_send(send, hs, run, content_body([MUSIK], []))
        self.assertIn(b'"body":"**Vertretung - Heute**\\nStunde: **5**', send.body)
        self.assertIn("Hinweis: **Noten \\u0026 Ständer mitbringen**".encode(), send.body)
        self.assertIn("Hinweis: \\u003cb\\u003eNoten \\u0026 Ständer mitbringen\\u003c/b\\u003e".encode(), send.body)


class RoomId(BotTestCase):
    def test_room_goes_out_as_one_path_segment(self):
        hs = self.start_homeserver()
        cases = [
            ("!abcDEF:example.org", "%21abcDEF:example.org"),
            ("#schule:example.org", "%23schule:example.org"),
            ("", ""),
            ("!räum:example.org", "%21r%C3%A4um:example.org"),
            ("!a b/c?d;e,f#g%h$&+=@~:x.y-z_", "%21a%20b%2Fc%3Fd%3Be%2Cf%23g%25h$&+=@~:x.y-z_"),
        ]
        for room, segment in cases:
            with self.subTest(room=room):
                self.write_config(hs.url(), room=room)
                hs.requests.clear()
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]))
                self.assert_log(run, EXAMPLE_LOG, status=0)
                login, send, _logout = hs.received()
                self.assert_send(send, hs, run, EXAMPLE_CONTENT, room_segment=segment)
