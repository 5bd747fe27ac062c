#!/usr/bin/env python3
"""quorvel-check against the stand-in homeserver: each check's pass and failure, the
logout after every successful login, nothing ever posted, no secret in the output,
and the exit statuses.

The programs come from the environment: QUORVEL_CHECK, and QUORVEL_BOT and
QUORVEL_PREVIEW where the check is compared with them."""

import base64
import json
import os
import re
import select
import subprocess
import time
import unittest
import urllib.parse

import harness
from harness import certificates, plan, settings, yaml_quoted
from homeserver import Answer, Silent, html_page, json_answer, matrix_error, unused_port

CHECK, BOT, PREVIEW = (harness.program(name) for name in ("QUORVEL_CHECK", "QUORVEL_BOT", "QUORVEL_PREVIEW"))
USER = "vertretungsbot"
USER_ID = f"@{USER}:localhost"
# Characters that JSON and URLs escape, so that every written form of it can be looked for.
PASSWORD = "s3cr&t<pw> ä"
TOKEN = "syt_dmVydHJldHVuZ3Nib3Q_checkToken"
# A proxy password with characters that end a URL's user information early.
PROXY_PASSWORD = "pr:x/y@z ä"
ROOM = "!AbCdEfGh:localhost"
ALIAS = "#vertretung:localhost"
LINE = re.compile(r"(ok  |FAIL|warn|skip)  \S.*")
R0 = "/_matrix/client/r0"

POWER_LEVELS = {"users": {USER_ID: 50, "@admin:localhost": 100}, "users_default": 0,
                "events": {"m.room.message": 0, "m.room.name": 50}, "events_default": 0}
ENTRY = {"hour": "3", "class": "7b", "representative": "KL", "teacher": "MZ",
         "subject": "Mathe", "room": "A12", "note": "Aufgaben & <Heft> mitbringen"}


class Run:
    def __init__(self, done):
        self.status = done.returncode
        self.stdout = done.stdout.decode("utf-8")
        self.stderr = done.stderr.decode("utf-8", "replace")
        self.lines = self.stdout.splitlines()

    def marks(self):
        return [line[:4] for line in self.lines]

    def line(self, text):
        """The one line that holds this text."""
        found = [line for line in self.lines if text in line]
        assert len(found) == 1, f"{text!r} in {len(found)} lines of:\n{self.stdout}"
        return found[0]


class CheckTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        if not CHECK:
            self.fail("QUORVEL_CHECK must name the built quorvel-check")
        self.folder = harness.Folder(self, prefix="quorvel-check-", work="run")
        self.root, self.cwd = self.folder.root, self.folder.work
        self.server = None

    def serve(self, **options):
        """The stand-in with the bot's account, a room it is in and that room's power levels."""
        settings = dict(user=USER, password=PASSWORD, access_token=TOKEN, joined_rooms=[ROOM],
                        aliases={ALIAS: ROOM},
                        room_state={(ROOM, "m.room.power_levels", ""): POWER_LEVELS})
        settings.update(options)
        self.server = harness.start_standin(self, **settings)
        return self.server

    def check_scripted(self, options, kind, answer):
        """A check against a stand-in with these options, whose answer of this kind (if any) is
        replaced."""
        self.serve(**options)
        if kind:
            self.server.on(kind, answer)
        self.configure()
        return self.check()

    def configure(self, url=None, user=USER, password=PASSWORD, room=ROOM, raw=None):
        if raw is None and url is None:
            url = self.server.url()
        self.folder.write_config(raw if raw is not None else settings(url, user, password, room))

    def check(self, *args, env=None):
        """Runs the check; asserts what holds for every run."""
        run = Run(harness.run(self, [CHECK, *args], self.cwd, env))
        self.assertEqual(run.stderr, "", "nothing on standard error")
        self.assertTrue(run.lines, "no output")
        self.assertTrue(run.stdout.endswith("\n"))
        for line in run.lines:
            self.assertRegex(line, LINE)
        harness.assert_no_secret(self, run.stdout + run.stderr, (PASSWORD, TOKEN, PROXY_PASSWORD))
        self.assertEqual(run.status, 1 if "FAIL" in run.marks() else 0, run.stdout)
        if self.server:
            requests = self.server.received()
            self.assertEqual([r for r in requests if r.method not in ("GET", "POST")], [],
                             "only GET and POST, never a PUT")
            self.assertEqual([r for r in requests if r.kind() in ("send", "other")], [])
            for request in requests:
                if request.method == "GET":
                    self.assertEqual((request.body, request.header("Content-Type"),
                                      request.header("Content-Length")), (b"", None, None))
            self.assert_logged_out(requests)
        return run

    def assert_logged_out(self, requests):
        """After a successful login the last request is the logout, with the login's token."""
        logins = [r for r in requests if r.kind() == "login"]
        # The stand-in hands out the token to the right user and password unless a test scripts the login.
        succeeded = "login" not in self.server.script and any(
            (json.loads(r.body).get("identifier", {}).get("user"), json.loads(r.body).get("password"))
            == (USER, PASSWORD) for r in logins)
        if not succeeded:
            self.assertEqual([r for r in requests if r.kind() == "logout"], [])
            return
        self.assertEqual(len(logins), 1)
        last = requests[-1]
        self.assertEqual((last.method, last.kind()), ("POST", "logout"))
        self.assertEqual(last.header("Authorization"), f"Bearer {TOKEN}")
        self.assertEqual(sum(1 for r in requests if r.kind() == "logout"), 1)

    def paths(self):
        return [(r.method, r.target) for r in self.server.received()]


class CheckPasses(CheckTestCase):
    def test_every_check_passes(self):
        self.serve()
        self.configure()
        run = self.check()
        self.assertEqual(run.lines, [
            "ok    configuration ../quorvel/config.yaml read",
            f'ok    homeserver_url: "{self.server.url()}"',
            f'ok    user: "{USER}"',
            "ok    password: 12 characters (not shown)",
            f'ok    room_id: "{ROOM}"',
            "ok    homeserver reached; it serves the r0 API the bot uses (versions: r0.5.0, r0.6.1, v1.1)",
            "ok    password login offered",
            f"ok    logged in as {USER_ID} (device STANDINDEV)",
            "ok    1 device on the account: this check's own",
            f'ok    the bot is a member of room "{ROOM}"',
            "ok    the bot may post: the bot's power level 50, m.room.message needs 0",
            "ok    the room is not encrypted",
            "ok    logged out: the check leaves no device behind",
        ])
        self.assertEqual(self.paths(), [
            ("GET", "/_matrix/client/versions"),
            ("GET", f"{R0}/login"),
            ("POST", f"{R0}/login"),
            ("GET", f"{R0}/devices"),
            ("GET", f"{R0}/joined_rooms"),
            ("GET", f"{R0}/rooms/%21AbCdEfGh:localhost/state/m.room.power_levels/"),
            ("GET", f"{R0}/rooms/%21AbCdEfGh:localhost/state/m.room.encryption/"),
            ("POST", f"{R0}/logout"),
        ])
        for request in self.server.received():
            self.assertRegex(request.header("User-Agent"), r"^quorvel-bot/\d")
            expected = None if request.path.endswith(("/versions", "/login")) else f"Bearer {TOKEN}"
            self.assertEqual(request.header("Authorization"), expected, request.target)

    def test_base_path_kept_in_front_of_every_call(self):
        self.serve()
        self.configure(url=self.server.url() + "/base/")
        self.check()
        targets = [target for _, target in self.paths()]
        self.assertTrue(all(t.startswith("/base/_matrix/client/") for t in targets), targets)

    def test_the_login_is_the_bots(self):
        if not BOT:
            self.skipTest("QUORVEL_BOT not given")
        self.serve()
        self.configure()
        # With nothing to announce the bot logs in and sends nothing.
        bot = harness.run(self, [BOT, "-", "-"], self.cwd)
        self.assertEqual(bot.returncode, 0, bot.stderr)
        by_bot = self.server.received("login")
        self.server.requests.clear()
        self.check()
        by_check = self.server.received("login")
        self.assertEqual(len(by_check), 1)
        self.assertEqual(by_check[0].body, by_bot[0].body)
        self.assertEqual(by_check[0].header("Content-Type"), "application/json")

    def test_warnings_do_not_fail(self):
        cases = {
            "encrypted room": (
                dict(room_state={(ROOM, "m.room.power_levels", ""): POWER_LEVELS,
                                 (ROOM, "m.room.encryption", ""): {"algorithm": "m.megolm.v1.aes-sha2"}}),
                "warn  the room is encrypted"),
            "only newer versions listed, r0 still served": (
                dict(versions=["v1.1", "v1.2"]),
                "warn  homeserver reached, but it lists no r0 version (versions: v1.1, v1.2)"),
        }
        for name, (options, expected) in cases.items():
            with self.subTest(name):
                self.serve(**options)
                self.configure()
                run = self.check()
                self.assertEqual(run.status, 0, run.stdout)
                self.assertTrue(run.line(expected.split("  ", 1)[1]).startswith(expected), run.stdout)
                self.assertEqual(run.marks().count("warn"), 1)

    def test_power_levels_read_with_their_defaults(self):
        cases = {
            # (power levels or None for none at all, the bot's level, the level needed, passes)
            "no power levels event": (None, 0, 0, True),
            "users_default": ({"users_default": 10, "events_default": 10}, 10, 10, True),
            "events entry over events_default": ({"events": {"m.room.message": 20}, "events_default": 0}, 0, 20, False),
            "events_default alone": ({"events_default": 50, "users": {USER_ID: 49}}, 49, 50, False),
            "levels as strings (older rooms)": ({"users": {USER_ID: "100"}, "events_default": "50"}, 100, 50, True),
            "another user's level does not count": ({"users": {"@admin:localhost": 100}, "events_default": 50}, 0, 50, False),
        }
        for name, (levels, own, needed, passes) in cases.items():
            with self.subTest(name):
                state = {} if levels is None else {(ROOM, "m.room.power_levels", ""): levels}
                self.serve(room_state=state)
                self.configure()
                run = self.check()
                figures = f"the bot's power level {own}, m.room.message needs {needed}"
                if passes:
                    self.assertIn(f"ok    the bot may post: {figures}", run.lines)
                else:
                    line = run.line(figures)
                    self.assertTrue(line.startswith(f"FAIL  the bot may not post: {figures} -> "), line)
                    self.assertIn(USER_ID, line)


class CheckConfiguration(CheckTestCase):
    def test_file_failures_have_the_bots_text(self):
        cases = {
            "no file": None,
            "tab indentation": "bot:\n\thomeserver_url: x\n",
            "bot holds a list": "bot:\n  - a\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                path = os.path.join(self.root, "quorvel", "config.yaml")
                if text is None:
                    if os.path.exists(path):
                        os.remove(path)
                else:
                    self.configure(raw=text)
                run = self.check()
                self.assertEqual(len(run.lines), 1, run.stdout)
                self.assertTrue(run.lines[0].startswith("FAIL  failed to "), run.lines[0])
                if BOT:
                    bot = harness.run(self, [BOT], self.cwd)
                    self.assertEqual(bot.returncode, 1)
                    # After the time stamp; a line break in the text is shown as \x0a by the check.
                    fatal = bot.stderr.decode()[20:].rstrip("\n").replace("\n", "\\x0a")
                    self.assertTrue(run.lines[0].startswith(f"FAIL  {fatal} -> "), (run.lines[0], fatal))

    def test_values_the_bot_would_use_wrongly(self):
        # (the configuration's lines under bot:, or keyword arguments; the failing line; further
        # lines expected; whether a login happens)
        cases = {
            "unquoted room ID reads as empty": (
                dict(raw_room="!AbCdEfGh:localhost"), "FAIL  room_id is empty -> ",
                ["skip  room checks: room_id is no room ID or alias"], True),
            "no room ID at all": (
                dict(room="AbCdEfGh:localhost"), 'FAIL  room_id "AbCdEfGh:localhost" is no room ID',
                ["skip  room checks: room_id is no room ID or alias"], True),
            "empty user": (
                dict(user=""), "FAIL  user is empty -> ",
                ["skip  login and room checks: they need user and password"], False),
            "empty password": (
                dict(password=""), "FAIL  password is empty -> ",
                ["skip  login and room checks: they need user and password"], False),
        }
        for name, (options, failing, further, logs_in) in cases.items():
            with self.subTest(name):
                self.serve()
                if "raw_room" in options:
                    self.configure(raw=f"bot:\n  homeserver_url: {self.server.url()}\n  user: {USER}\n"
                                       f"  password: {yaml_quoted(PASSWORD)}\n  room_id: {options['raw_room']}\n")
                else:
                    self.configure(**options)
                run = self.check()
                self.assertEqual(run.status, 1)
                self.assertEqual(sum(line.startswith(failing) for line in run.lines), 1, run.stdout)
                self.assertEqual(run.marks().count("FAIL"), 1, run.stdout)
                for line in further:
                    self.assertIn(line, run.lines)
                self.assertEqual(bool(self.server.received("login")), logs_in)

    def test_alias_resolved_to_the_room_id_to_configure(self):
        self.serve()
        self.configure(room=ALIAS)
        run = self.check()
        self.assertEqual(run.status, 1)
        self.assertTrue(run.line(f'room_id "{ALIAS}" is a room alias').startswith("FAIL  "))
        self.assertIn(f'ok    room alias "{ALIAS}" is room "{ROOM}": write room_id: "{ROOM}" under bot: '
                      "in ../quorvel/config.yaml", run.lines)
        # The checks of the room go on with the room the alias names.
        self.assertIn(f'ok    the bot is a member of room "{ROOM}"', run.lines)
        self.assertIn(("GET", f"{R0}/directory/room/%23vertretung:localhost"), self.paths())
        self.assertEqual(run.marks().count("FAIL"), 1, run.stdout)

    def test_unknown_alias(self):
        self.serve()
        self.configure(room="#nowhere:localhost")
        run = self.check()
        self.assertTrue(run.line("not resolved").startswith(
            f'FAIL  room alias "#nowhere:localhost" not resolved: failed to GET {R0}/directory/room/'
            "#nowhere:localhost: M_NOT_FOUND (HTTP 404): "), run.stdout)
        self.assertNotIn(("GET", f"{R0}/joined_rooms"), self.paths())

    def test_unusable_homeserver_urls_reach_nothing(self):
        cases = {
            "empty": ("", "FAIL  homeserver_url is empty -> "),
            "host and port without a scheme": (
                "matrix.example.org:8448",
                'FAIL  homeserver_url "matrix.example.org:8448" has no scheme, so "matrix.example.org" reads '
                'as one -> write it with the scheme, homeserver_url: "https://matrix.example.org:8448"'),
            "IPv4 address and port without a scheme": ("127.0.0.1:8448", "FAIL  homeserver_url: "),
            "space in the host": ("https://matrix example.org", "FAIL  homeserver_url: "),
        }
        for name, (url, failing) in cases.items():
            with self.subTest(name):
                self.serve()
                self.configure(url=url)
                run = self.check()
                self.assertTrue(run.lines[1].startswith(failing), run.stdout)
                self.assertEqual(run.lines[-1],
                                 "skip  homeserver, login and room checks: they need a usable homeserver_url")
                self.assertEqual(run.marks().count("FAIL"), 1, run.stdout)
                self.assertEqual(self.server.received(), [])

    def test_password_in_the_url_not_shown(self):
        self.serve()
        url = self.server.url().replace("//", f"//{USER}:{urllib.parse.quote(PASSWORD, safe='')}@")
        self.configure(url=url)
        run = self.check()  # asserts that no form of the password is in the output
        self.assertIn(f'ok    homeserver_url: "http://{USER}:xxxxx@127.0.0.1:{self.server.port}"', run.lines)

    def test_control_characters_stay_on_their_line(self):
        self.serve()
        self.configure(user="bot\nname")
        run = self.check()
        self.assertIn('ok    user: "bot\\x0aname"', run.lines)


class CheckHomeserver(CheckTestCase):
    def test_not_reached(self):
        self.configure(url=f"http://127.0.0.1:{unused_port()}")
        run = self.check()
        self.assertTrue(run.lines[-2].startswith("FAIL  homeserver not reached: request error: "), run.stdout)
        self.assertIn("HTTPS_PROXY", run.lines[-2])
        self.assertEqual(run.lines[-1], "skip  login and room checks: they need the homeserver's password login")

    def test_failures_before_the_login(self):
        cases = {
            "versions refused": (dict(), "versions", html_page(502),
                                 "FAIL  homeserver's versions not read: failed to GET /_matrix/client/versions: 502 "
                                 "Bad Gateway"),
            "versions not JSON": (dict(), "versions", json_answer(200, "x"),
                                  "FAIL  homeserver's versions not read: failed to unmarshal response body: "),
            "r0 not served": (dict(versions=["v1.1"]), "login_flows",
                              matrix_error(404, "M_UNRECOGNIZED", "Unrecognized request"),
                              f"FAIL  login types not read: failed to GET {R0}/login: M_UNRECOGNIZED (HTTP 404): "
                              "Unrecognized request -> the homeserver does not serve the r0 API the bot needs"),
            "no password login": (dict(login_flows=["m.login.sso", "m.login.token"]), None, None,
                                  "FAIL  the homeserver offers no password login (login types: m.login.sso, "
                                  "m.login.token)"),
        }
        for name, (options, kind, answer, failing) in cases.items():
            with self.subTest(name):
                run = self.check_scripted(options, kind, answer)
                self.assertTrue(run.lines[-2].startswith(failing), run.stdout)
                self.assertEqual(run.lines[-1],
                                 "skip  login and room checks: they need the homeserver's password login")
                self.assertEqual(self.server.received("login"), [])

    def test_https_trusts_what_the_bot_trusts(self):
        certs = certificates()
        self.serve(tls=certs.server())
        self.configure()
        untrusted = self.check()
        self.assertIn("certificate verify failed", untrusted.line("homeserver not reached"))
        trusted = self.check(env={"SSL_CERT_FILE": certs.ca})
        self.assertEqual(trusted.status, 0, trusted.stdout)


class CheckAccount(CheckTestCase):
    def test_wrong_password(self):
        self.serve()
        self.configure(password=PASSWORD + "x")
        run = self.check()
        self.assertEqual(run.lines[-2],
                         f"FAIL  login refused: failed to POST {R0}/login: M_FORBIDDEN (HTTP 403): Invalid username "
                         "or password -> check user and password under bot: in ../quorvel/config.yaml")
        self.assertEqual(run.lines[-1], "skip  room checks: they need the login")

    def test_logout_follows_every_later_failure(self):
        cases = {
            "not a member": (dict(joined_rooms=["!other:localhost"]), None, None,
                             f'FAIL  the bot is not a member of room "{ROOM}" -> invite {USER_ID} '),
            "joined rooms refused": (dict(), "joined_rooms", matrix_error(500, "M_UNKNOWN", "boom"),
                                     f"FAIL  joined rooms not read: failed to GET {R0}/joined_rooms: M_UNKNOWN "
                                     "(HTTP 500): boom"),
            "power levels refused": (dict(), "state", html_page(503),
                                     "FAIL  power levels not read: failed to GET "
                                     f"{R0}/rooms/{ROOM}/state/m.room.power_levels/: 503 Service Unavailable"),
            "state path not served": (dict(), "state", matrix_error(404, "M_UNRECOGNIZED", "Unrecognized request"),
                                      "FAIL  power levels not read: failed to GET "
                                      f"{R0}/rooms/{ROOM}/state/m.room.power_levels/: M_UNRECOGNIZED (HTTP 404): "),
            "power levels not understood": (
                dict(room_state={(ROOM, "m.room.power_levels", ""): {"users": {USER_ID: "lots"}}}), None, None,
                "FAIL  power levels not understood: "),
        }
        for name, (options, kind, answer, failing) in cases.items():
            with self.subTest(name):
                run = self.check_scripted(options, kind, answer)  # asserts the logout
                self.assertTrue(any(line.startswith(failing) for line in run.lines), run.stdout)
                self.assertEqual(run.lines[-1], "ok    logged out: the check leaves no device behind")

    def test_devices_counted_and_many_of_them_explained(self):
        def admin(url):
            return f"{url}/_synapse/admin/v2/users/{USER_ID}"

        def many(url):
            return ("warn  11 devices on the account, this check's own included: older versions of the bot (which "
                    "never logged out) or other clients left sessions behind, each with a live access token; remove "
                    "them in a Matrix client's session list, or as the homeserver's admin, on Synapse: curl -s -H "
                    f'"Authorization: Bearer ADMIN_TOKEN" "{admin(url)}/devices" | jq \'{{devices: '
                    "[.devices[].device_id]}' | curl -s -X POST -H \"Authorization: Bearer ADMIN_TOKEN\" -H "
                    f'"Content-Type: application/json" --data @- "{admin(url)}/delete_devices"')

        old = [f"OLD{n}" for n in range(10)]
        cases = {
            "only its own": (dict(), None, None, "", lambda url: "ok    1 device on the account: this check's own"),
            "ten": (dict(devices=old[:9]), None, None, "",
                    lambda url: "ok    10 devices on the account, this check's own included"),
            "eleven": (dict(devices=old), None, None, "", many),
            "eleven, the URL with a slash and a password": (dict(devices=old), None, None, "/", many),
            "not read": (dict(), "devices", matrix_error(500, "M_UNKNOWN", "boom"), "",
                         lambda url: f"warn  the account's devices not read: failed to GET {R0}/devices: M_UNKNOWN "
                                     "(HTTP 500): boom"),
        }
        for name, (options, kind, answer, suffix, line) in cases.items():
            with self.subTest(name):
                self.serve(**options)
                if kind:
                    self.server.on(kind, answer)
                url = self.server.url()
                shown = url
                if "password" in name:
                    url = url.replace("://", "://admin:s3cret@")
                    shown = url.replace("s3cret", "xxxxx")
                self.configure(url=url + suffix)
                run = self.check()  # asserts the logout
                self.assertEqual(run.status, 0, run.stdout)
                self.assertEqual(run.lines[8], line(shown))
                self.assertNotIn("s3cret", run.stdout)

    def test_the_bot_leaves_no_device(self):
        if not BOT:
            self.skipTest("QUORVEL_BOT not given")
        self.serve(devices=["OLD"])
        self.configure()
        # Nothing to send, sent, and a refused send.
        for args, refused in ((("-", "-"), False), ((plan([ENTRY]), "-"), False), ((plan([ENTRY]), "-"), True)):
            self.server.on("send", matrix_error(403, "M_FORBIDDEN", "not in the room") if refused else None)
            bot = harness.run(self, [BOT, *args], self.cwd)
            self.assertEqual(bot.returncode, 1 if refused else 0, bot.stderr)
        self.server.requests.clear()
        self.assertEqual(self.check().lines[8], "ok    2 devices on the account, this check's own included")

    def test_failed_logout_is_a_failure(self):
        self.serve()
        self.server.on("logout", matrix_error(500, "M_UNKNOWN", "Internal error"))
        self.configure()
        run = self.check()
        self.assertEqual(run.status, 1)
        self.assertEqual(run.lines[-1],
                         f"FAIL  logout failed: failed to POST {R0}/logout: M_UNKNOWN (HTTP 500): Internal error -> "
                         "the check's device STANDINDEV stays on the account; delete it in a Matrix client's "
                         "session list")

    def test_login_without_access_token(self):
        self.serve()
        self.server.on("login", json_answer(200, {"user_id": USER_ID, "device_id": "D"}))
        self.configure()
        run = self.check()
        self.assertEqual(run.lines[-2:], ["FAIL  the login answer holds no access token -> ask the homeserver's admin",
                                          "skip  room checks: they need the access token"])
        self.assertEqual([r.kind() for r in self.server.received()], ["versions", "login_flows", "login"])


class CheckSize(CheckTestCase):
    def test_size_as_the_homeserver_counts_the_sent_content(self):
        if not BOT:
            self.skipTest("QUORVEL_BOT not given")
        today = plan([ENTRY, dict(ENTRY, note="Grüße\tund\u2028Zeilen \"Zitat\" \\ \x01")])
        next_day = plan([dict(ENTRY, hour="1")])
        self.serve()
        self.configure()
        bot = harness.run(self, [BOT, today, next_day], self.cwd)
        self.assertEqual(bot.returncode, 0, bot.stderr)
        sent = json.loads(self.server.received("send")[0].body)
        canonical = len(json.dumps(sent, ensure_ascii=False, separators=(",", ":")).encode())
        self.server.requests.clear()
        run = self.check(today, next_day)
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.lines[-1], f"ok    announcement size: 3 entries, content {canonical} bytes as the "
                                        f"homeserver counts it, about {canonical + 1000} of 65536 bytes with the event")

    def test_limits_and_plans(self):
        big = [dict(ENTRY, note="x" * 300) for _ in range(100)]
        cases = {
            "nothing to send": (("-", plan([])), "ok    plans: no entries, so the bot sends nothing"),
            "too large": ((plan(big), "-"), "FAIL  announcement too large: 100 entries, content "),
            "malformed next day": ((plan([ENTRY]), "W10"), "FAIL  the next day's plan argument: "),
        }
        for name, (args, expected) in cases.items():
            with self.subTest(name):
                self.serve()
                self.configure()
                run = self.check(*args)
                self.assertTrue(run.lines[-1].startswith(expected), run.stdout)
                self.assertEqual(run.marks().count("FAIL"), int(expected.startswith("FAIL")), run.stdout)

    def test_plan_failure_text_is_the_previews(self):
        if not PREVIEW:
            self.skipTest("QUORVEL_PREVIEW not given")
        for args in (("W10 =", "-"), ("-", base64.b64encode(b'[{"hour":3}]').decode())):
            with self.subTest(args=args):
                self.serve()
                self.configure()
                shown = harness.run(self, [PREVIEW, *args], self.cwd)
                self.assertEqual(shown.returncode, 1)
                run = self.check(*args)
                self.assertIn(f": {shown.stderr.decode().strip()} -> ", run.lines[-1])

    def test_size_checked_without_a_configuration(self):
        run = self.check(plan([ENTRY]), "-")
        self.assertEqual(run.marks(), ["FAIL", "ok  "])

    def test_wrong_argument_counts(self):
        for args in ([plan([ENTRY])], ["-", "-", "-"]):
            with self.subTest(args=args):
                done = harness.run(self, [CHECK, *args], self.cwd)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertEqual(done.stderr, b"usage: quorvel-check [TODAY NEXTDAY]\n")


def echoed(request):
    """All that the request carried, and the secrets in the forms a careless server might echo
    them in. (The login does not know the token that the stand-in would have handed out.)"""
    sent = request.body.decode("utf-8", "replace")
    headers = " ".join(f"{name}: {value}" for name, value in request.headers)
    forms = [PASSWORD, json.dumps(PASSWORD), urllib.parse.quote(PASSWORD), urllib.parse.quote_plus(PASSWORD)]
    if request.kind() != "login":
        forms += [TOKEN, urllib.parse.quote(TOKEN)]
    return " | ".join([sent, headers] + forms)


class CheckSecrets(CheckTestCase):
    def test_no_line_holds_what_the_homeserver_echoes(self):
        # kind -> answer, the line that shows it
        cases = {
            "login": (lambda r: matrix_error(403, "M_FORBIDDEN", echoed(r)), "FAIL  login refused: "),
            "joined_rooms": (lambda r: matrix_error(500, "M_UNKNOWN", echoed(r)), "FAIL  joined rooms not read: "),
            "state": (lambda r: Answer(503, b"", reason=r.header("Authorization")),
                      "FAIL  power levels not read: "),
            "logout": (lambda r: matrix_error(500, "M_UNKNOWN", echoed(r)), "FAIL  logout failed: "),
        }
        for kind, (answer, failing) in cases.items():
            with self.subTest(kind):
                run = self.check_scripted({}, kind, answer)  # scans every line for every form of each secret
                [line] = [line for line in run.lines if line.startswith(failing)]
                self.assertIn("xxxxx", line)

    def test_a_refused_proxy_setting_shows_no_password(self):
        quoted = urllib.parse.quote(PROXY_PASSWORD, safe="")
        cases = {
            f"socks5://u:{quoted}@proxy.lan:1080":
                'invalid proxy "socks5://u:xxxxx@proxy.lan:1080": unsupported protocol scheme "socks5"',
            f"http://u:{quoted}@proxy.lan:99999": 'invalid proxy "http://u:xxxxx@proxy.lan:99999": invalid port',
            f"u:{PROXY_PASSWORD}@proxy.lan:3128": 'invalid proxy "u:xxxxx@proxy.lan:3128": not a URL',
        }
        self.configure(url="http://matrix.example.test")
        for value, failure in cases.items():
            with self.subTest(value):
                run = self.check(env={"HTTP_PROXY": value})
                line = run.line("homeserver not reached")
                self.assertTrue(line.startswith(f"FAIL  homeserver not reached: request error: {failure} -> "), line)
                for part in PROXY_PASSWORD.split("/") + [quoted, base64.b64encode(f"u:{PROXY_PASSWORD}".encode()).decode()]:
                    self.assertNotIn(part, run.stdout)

    def test_each_line_is_written_as_it_is_decided(self):
        # The login never answers: the lines before it must be out while the check waits.
        self.serve()
        self.server.on("login", Silent())
        self.configure()
        check = subprocess.Popen([CHECK], cwd=self.cwd, env=harness.clean_env(None), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(check.stdout.close)
        self.addCleanup(check.wait)
        self.addCleanup(check.kill)
        out, deadline = b"", time.monotonic() + 30
        while b"password login offered" not in out and time.monotonic() < deadline:
            if select.select([check.stdout], [], [], 1)[0]:
                chunk = os.read(check.stdout.fileno(), 4096)
                if not chunk:
                    break
                out += chunk
        self.assertIsNone(check.poll(), "the check waits for the login")
        self.assertIn(b"ok    password login offered\n", out)


if __name__ == "__main__":
    unittest.main()
