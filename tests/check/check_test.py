#!/usr/bin/env python3
"""quorvel-check against the stand-in homeserver: each check's pass and failure, the
logout after every successful login, nothing ever posted, no secret in the output,
and the exit statuses.

The programs come from the environment: QUORVEL_CHECK, and QUORVEL_BOT and
QUORVEL_PREVIEW where the check is compared with them."""

import base64
import grp
import json
import os
import pwd
import re
import select
import subprocess
import time
import unittest
import urllib.parse

import harness
from harness import certificates, echoed, plan, settings, yaml_quoted
from homeserver import Answer, Silent, html_page, json_answer, matrix_error, rate_limited, unused_port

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
            == (self.server.user, self.server.password) for r in logins)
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
                "warn  the room is encrypted: the bot posts unencrypted messages, which clients mark as such; a "
                "room's encryption cannot be switched off, so for unmarked messages create a new room without "
                "encryption, invite the bot and write that room's ID into room_id"),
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
                self.assertEqual(len(run.lines), 2, run.stdout)
                self.assertTrue(run.lines[0].startswith("FAIL  failed to "), run.lines[0])
                self.assertEqual(run.lines[1], "skip  homeserver, login and room checks: they need the configuration")
                if BOT:
                    bot = harness.run(self, [BOT], self.cwd)
                    self.assertEqual(bot.returncode, 1)
                    # After the time stamp; a line break in the text is shown as \x0a by the check.
                    fatal = bot.stderr.decode()[20:].rstrip("\n").replace("\n", "\\x0a")
                    self.assertTrue(run.lines[0].startswith(f"FAIL  {fatal} -> "), (run.lines[0], fatal))

    def test_unreadable_file_names_the_user(self):
        path = os.path.join(self.root, "quorvel", "config.yaml")
        self.configure(url="http://127.0.0.1:1")
        if os.geteuid() == 0:
            # root reads every file: the check runs as nobody, who may enter the folders only.
            for folder in (self.root, os.path.dirname(path), self.cwd):
                os.chmod(folder, 0o755)
            os.chmod(path, 0o600)
            user, demote = "nobody", lambda: (os.setgid(65534), os.setuid(65534))
        else:
            os.chmod(path, 0)
            user, demote = pwd.getpwuid(os.geteuid()).pw_name, None
        done = subprocess.run([CHECK], cwd=self.cwd, env=harness.clean_env(), capture_output=True,
                              timeout=harness.RUN_LIMIT, preexec_fn=demote)
        run = Run(done)
        owner = pwd.getpwuid(os.stat(path).st_uid).pw_name
        group = grp.getgrgid(os.stat(path).st_gid).gr_name
        mode = "0600" if os.geteuid() == 0 else "0000"
        self.assertEqual(run.lines, [
            "FAIL  failed to load yaml file open ../quorvel/config.yaml: permission denied: the user "
            f"{user}, which runs this check, may not read it (owner {owner}, group {group}, mode {mode}) -> run "
            "quorvel-check as the user that runs the bot; that user needs read access to ../quorvel/config.yaml "
            "and search access to the folders above it",
            "skip  homeserver, login and room checks: they need the configuration"])
        self.assertEqual(run.status, 1)

    def test_keys_in_another_letter_case(self):
        lower = "write the keys bot, homeserver_url, user, password and room_id in lower case"
        cases = {
            "User": ("bot:\n  homeserver_url: {url}\n  User: vertretungsbot\n  password: {password}\n"
                     "  room_id: \"!AbCdEfGh:localhost\"\n",
                     ['FAIL  user is empty: line 3 writes the key user as "User", and keys are read with their '
                      f"letter case -> {lower}"]),
            "Room_ID": ("bot:\n  homeserver_url: {url}\n  user: vertretungsbot\n  password: {password}\n"
                        "  Room_ID: \"!AbCdEfGh:localhost\"\n",
                        ['FAIL  room_id is empty: line 5 writes the key room_id as "Room_ID", and keys are read '
                         f"with their letter case -> {lower}"]),
            "Bot": ("Bot:\n  homeserver_url: {url}\n  user: vertretungsbot\n",
                    [f'FAIL  {key} is empty: line 1 writes the key bot as "Bot", and keys are read with their '
                     f"letter case -> {lower}" for key in ("homeserver_url", "user", "password", "room_id")]),
        }
        for name, (text, expected) in cases.items():
            with self.subTest(name):
                self.serve()
                self.configure(raw=text.format(url=self.server.url(), password=yaml_quoted(PASSWORD)))
                run = self.check()
                self.assertEqual([line for line in run.lines if line.startswith("FAIL")], expected, run.stdout)

    def test_plain_value_cut_by_a_comment(self):
        cases = {
            # (the password as written, whether the check warns)
            "blank and #": ("s3cr #et", True),
            "tab and #": ("s3cr\t#et", True),
            "# inside a word": ("s3cr#et", False),
            "quoted": ('"s3cr #et"', False),
        }
        for name, (written, warns) in cases.items():
            with self.subTest(name):
                self.serve(password="s3cr#et" if not warns else "s3cr #et")
                self.configure(raw=f"bot:\n  homeserver_url: {self.server.url()}\n  user: {USER}\n"
                                   f"  password: {written}\n  room_id: \"{ROOM}\"\n")
                run = self.check()
                if warns:
                    self.assertIn("warn  password: 4 characters (not shown); line 4 goes on after a blank and #, "
                                  "which YAML reads as a comment: if the rest belongs to the password, write it in "
                                  "quotation marks", run.lines)
                    self.assertIn("FAIL  login refused: ", run.lines[-2])
                else:
                    self.assertNotIn("warn", run.marks(), run.stdout)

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
            "API path in the URL": (
                "https://matrix.example.org/_matrix/client",
                'FAIL  homeserver_url "https://matrix.example.org/_matrix/client" holds the API path /_matrix, which '
                "the bot adds itself (the requests would go to .../_matrix/client/_matrix/client/...) -> write "
                'homeserver_url: "https://matrix.example.org"'),
            "API path after a base path": (
                "https://example.org/matrix/_matrix", 'write homeserver_url: "https://example.org/matrix"'),
            "space in the host": ("https://matrix example.org", "FAIL  homeserver_url: "),
        }
        for name, (url, failing) in cases.items():
            with self.subTest(name):
                self.serve()
                self.configure(url=url)
                run = self.check()
                self.assertTrue(run.lines[1].startswith(failing) or run.lines[1].endswith(failing), run.stdout)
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
        port = unused_port()
        cases = {
            "connection refused": (
                f"http://127.0.0.1:{port}", {},
                f"request error: connect to 127.0.0.1:{port}: Connection refused -> nothing accepts connections at "
                f"127.0.0.1:{port}: check the port in homeserver_url (Synapse's own is 8008, plain HTTP; behind a "
                "web server, https without a port) and that the homeserver runs"),
            "name does not resolve": (
                "https://matrix.nowhere.invalid", {},
                " -> the name matrix.nowhere.invalid does not resolve: check the host in homeserver_url; a name "
                "known only behind a proxy needs HTTPS_PROXY in the job's environment"),
            "proxy refuses the tunnel": (
                "https://matrix.example.test", "proxy",
                "request error: proxy tunnel to matrix.example.test:443: 405 Method Not Allowed -> the proxy failed "
                "or refused the connection: ask its admin to allow matrix.example.test, or, where the homeserver is "
                "reachable directly, add its host to NO_PROXY"),
        }
        for name, (url, env, expected) in cases.items():
            with self.subTest(name):
                if env == "proxy":
                    proxy = harness.start_standin(self)  # answers CONNECT with 405
                    env = {"HTTPS_PROXY": proxy.url()}
                self.configure(url=url)
                run = self.check(env=env)
                self.assertTrue(run.lines[-2].startswith("FAIL  homeserver not reached: "), run.stdout)
                self.assertTrue(run.lines[-2].endswith(expected), run.lines[-2])
                self.assertEqual(run.lines[-1], "skip  login and room checks: they need the homeserver's password login")

    def test_server_name_whose_client_api_lives_elsewhere(self):
        api = harness.start_standin(self, user=USER, password=PASSWORD, access_token=TOKEN)
        well_known = {"m.homeserver": {"base_url": api.url() + "/"}}
        cases = {
            # (the website's answer to GET versions, its well-known, the text before " -> ", the remedy)
            "404 page": (html_page(404), well_known, "failed to GET /site/_matrix/client/versions: 404 Not Found",
                         "no Matrix client API at this address: the client API lives elsewhere, {root}/.well-known/"
                         f'matrix/client names {api.url()}; write homeserver_url: "{api.url()}"'),
            "web page": (html_page(200), well_known, "failed to unmarshal response body: ",
                         "the answer is no Matrix answer (a web page?): the client API lives elsewhere, {root}/"
                         f'.well-known/matrix/client names {api.url()}; write homeserver_url: "{api.url()}"'),
            "well-known names the same address": (
                html_page(404), "self", "404 Not Found",
                "no Matrix client API at this address, though {root}/.well-known/matrix/client names this address "
                "itself: ask the homeserver's admin"),
            "no well-known": (html_page(404), None, "404 Not Found",
                              "no Matrix client API at this address, and {root}/.well-known/matrix/client names no "
                              "homeserver: write the address of the homeserver's client API (ask its admin), e.g. "
                              "https://matrix.example.org"),
        }
        for name, (answer, known, failing, remedy) in cases.items():
            with self.subTest(name):
                self.serve(well_known=None if known == "self" else known)
                if known == "self":
                    self.server.well_known = {"m.homeserver": {"base_url": self.server.url()}}
                self.server.on("versions", answer)
                self.configure(url=self.server.url() + "/site")
                run = self.check()
                line = run.line("versions not read")
                self.assertIn(failing, line.split(" -> ")[0])
                self.assertEqual(line.split(" -> ", 1)[1], remedy.format(root=self.server.url()))
                self.assertIn(("GET", "/.well-known/matrix/client"), self.paths())
                self.assertEqual(api.received(), [])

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

    def test_scheme_that_the_port_speaks(self):
        certs = certificates()
        trust = {"SSL_CERT_FILE": certs.ca}
        cases = {
            # (whether the stand-in speaks TLS, the configured URL from its port, the line's text)
            "host:port, plain port": (
                False, "localhost:{port}",
                'FAIL  homeserver_url "localhost:{port}" has no scheme, so "localhost" reads as one -> the port '
                'answers http: write homeserver_url: "http://localhost:{port}"'),
            "address:port, TLS port": (
                True, "127.0.0.1:{port}",
                'FAIL  homeserver_url "127.0.0.1:{port}" has no scheme -> the port answers https: write '
                'homeserver_url: "https://127.0.0.1:{port}"'),
            "https:// to a plain port (the TLS handshake times out)": (
                False, "https://127.0.0.1:{port}",
                'FAIL  homeserver not reached: request error: TLS handshake with 127.0.0.1: timed out after 10 s '
                '-> the port speaks plain HTTP: write homeserver_url: "http://127.0.0.1:{port}"'),
            "http:// to a TLS port (400 Bad Request)": (
                True, "http://127.0.0.1:{port}",
                "FAIL  homeserver's versions not read: failed to GET /_matrix/client/versions: 400 Bad Request -> "
                'the port speaks TLS: write homeserver_url: "https://127.0.0.1:{port}"'),
        }
        for name, (tls, url, expected) in cases.items():
            with self.subTest(name):
                self.serve(tls=certs.server() if tls else None)
                port = self.server.port
                self.configure(url=url.format(port=port))
                run = self.check(env=trust)
                self.assertIn(expected.format(port=port), run.lines, run.stdout)
                self.assertEqual(run.marks().count("FAIL"), 1, run.stdout)
                self.assertEqual(self.server.received("login"), [])

    def test_http_to_a_tls_port_that_this_machine_does_not_trust(self):
        self.serve(tls=certificates().server())
        port = self.server.port
        self.configure(url=f"http://127.0.0.1:{port}")
        run = self.check()
        self.assertIn("FAIL  homeserver's versions not read: failed to GET /_matrix/client/versions: "
                      "400 Bad Request -> a 400 without a Matrix error often means the port expects TLS, though "
                      "https:// did not answer here just now (is its certificate trusted?): "
                      f'write homeserver_url: "https://127.0.0.1:{port}" and check again', run.lines, run.stdout)

    def test_nothing_answers_host_and_port(self):
        port = unused_port()
        self.configure(url=f"localhost:{port}")
        run = self.check()
        self.assertEqual(run.lines[1],
                         f'FAIL  homeserver_url "localhost:{port}" has no scheme, so "localhost" reads as one -> '
                         "neither https:// nor http:// answered there just now; write the homeserver's scheme, most "
                         f'often homeserver_url: "https://localhost:{port}"')

    def test_https_trusts_what_the_bot_trusts(self):
        certs = certificates()
        self.serve(tls=certs.server())
        self.configure()
        untrusted = self.check()
        self.assertIn("certificate verify failed", untrusted.line("homeserver not reached"))
        self.assertIn(" -> this machine does not trust the homeserver's certificate: for a private CA install its "
                      "certificate with update-ca-certificates (or set SSL_CERT_FILE in the job's environment)",
                      untrusted.line("homeserver not reached"))
        trusted = self.check(env={"SSL_CERT_FILE": certs.ca})
        self.assertEqual(trusted.status, 0, trusted.stdout)
        missing = certs.ca + ".missing"
        unreadable = self.check(env={"SSL_CERT_FILE": missing})
        self.assertEqual(unreadable.line("homeserver not reached"),
                         f'FAIL  homeserver not reached: request error: loading the certificates of SSL_CERT_FILE '
                         f'"{missing}": No such file or directory -> set SSL_CERT_FILE to a PEM file of the trusted '
                         'certificates that this user may read, or unset it')


class CheckAccount(CheckTestCase):
    def test_rate_limits(self):
        login = (f"FAIL  login refused: failed to POST {R0}/login: M_LIMIT_EXCEEDED (HTTP 429): Too Many Requests -> "
                 "the homeserver's login limit, not the password: {wait}, then check again; every check and every "
                 "run of the bot is a login, and Synapse by default lets 3 logins through, then about one every 6 s, "
                 "and after 3 wrong passwords refuses even the right one for 6-7 s")
        cases = {
            "login, retry_after_ms": ("login", rate_limited(5321),
                                      login.format(wait="wait 6 s (the homeserver asks for 5321 ms)")),
            "login, no retry_after_ms": ("login", rate_limited(), login.format(wait="wait a few seconds")),
            "another call": ("joined_rooms", rate_limited(400),
                             f"FAIL  joined rooms not read: failed to GET {R0}/joined_rooms: M_LIMIT_EXCEEDED (HTTP "
                             "429): Too Many Requests -> the homeserver's rate limit: wait 1 s (the homeserver asks "
                             "for 400 ms), then check again"),
        }
        for name, (kind, answer, expected) in cases.items():
            with self.subTest(name):
                run = self.check_scripted({}, kind, answer)
                self.assertIn(expected, run.lines, run.stdout)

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
                             f'FAIL  the bot is not a member of room "{ROOM}" and not invited to it -> '),
            "membership not read": (dict(joined_rooms=[]), "sync", matrix_error(500, "M_UNKNOWN", "boom"),
                                    f'FAIL  the bot is not a member of room "{ROOM}" (its membership not read: '
                                    f"failed to GET {R0}/sync: M_UNKNOWN (HTTP 500): boom) -> invite {USER_ID} "),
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

    def test_membership_names_the_next_step(self):
        accept = ("log in once as the bot with a Matrix client (Element, say), accept the invitation and log out "
                  "again")
        invite = f"invite {USER_ID} to the room, then {accept}"
        again = f"invite {USER_ID} to the room again, then {accept}"
        admin = "@admin:localhost"
        cases = {
            "invited, not joined": (
                dict(invited_rooms={ROOM: admin}),
                f'FAIL  the bot is invited to room "{ROOM}" by {admin}, but has not joined -> {accept}'),
            "left": (
                dict(left_rooms={ROOM: (USER_ID, "leave")}),
                f'FAIL  the bot left room "{ROOM}" -> {again}'),
            "removed": (
                dict(left_rooms={ROOM: (admin, "leave")}),
                f'FAIL  the bot was removed from room "{ROOM}" by {admin} -> {again}'),
            "banned": (
                dict(left_rooms={ROOM: (admin, "ban")}),
                f'FAIL  the bot is banned from room "{ROOM}" by {admin} -> a room admin unbans {USER_ID} (room '
                f"settings, or /unban in a Matrix client); then {again}"),
            "never invited, invited elsewhere": (
                dict(invited_rooms={"!elsewhere:localhost": admin}, left_rooms={"!old:localhost": (USER_ID, "leave")}),
                f'FAIL  the bot is not a member of room "{ROOM}" and not invited to it -> check room_id against the '
                f"room's settings (Advanced); then {invite}"),
        }
        for name, (options, expected) in cases.items():
            with self.subTest(name):
                self.serve(joined_rooms=["!other:localhost"], **options)
                self.configure()
                run = self.check()
                self.assertIn(expected, run.lines, run.stdout)
                self.assertEqual(run.marks().count("FAIL"), 1, run.stdout)
                sync = self.server.received("sync")
                self.assertEqual(len(sync), 1)
                query = urllib.parse.parse_qs(sync[0].query)
                self.assertEqual(query["timeout"], ["0"])
                room_filter = json.loads(query["filter"][0])["room"]
                self.assertEqual(room_filter["rooms"], [ROOM])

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


GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "operating.md")


def guide_block(first_line):
    """The code block of the operator's guide that begins with this line."""
    with open(GUIDE, encoding="utf-8") as guide:
        text = guide.read()
    start = text.index(first_line + "\n")
    return text[start:text.index("```", start)]


class CheckGuide(CheckTestCase):
    def test_the_wrapper_runs_the_check_in_the_jobs_environment(self):
        certs = certificates()
        self.serve(tls=certs.server())
        self.configure()
        with open(os.path.join(self.cwd, "today.json"), "w", encoding="utf-8") as today:
            json.dump([ENTRY], today)  # the next day's file is missing: a day without a plan
        environment = os.path.join(self.root, "environment")
        wrapper = os.path.join(self.root, "quorvel-run")
        script = (guide_block("#!/bin/sh").replace("/etc/default/quorvel-bot", environment)
                  .replace("/srv/vertretung/plan", self.cwd)
                  .replace("bin=/usr/bin", f"bin={os.path.dirname(CHECK)}"))
        with open(wrapper, "w", encoding="utf-8") as out:
            out.write(script)
        os.chmod(wrapper, 0o755)
        with open(GUIDE, encoding="utf-8") as guide:
            command = next(line for line in guide.read().splitlines()
                           if line.startswith("runuser -u vertretung -- ") and line.endswith("quorvel-run check"))
        # As root's shell would run it, minus the change of user.
        argv = [wrapper if word == "/usr/local/bin/quorvel-run" else word
                for word in command.split(" -- ", 1)[1].split()]
        job = guide_block("# The environment of quorvel-bot's job, read by /usr/local/bin/quorvel-run.")

        def run(file_lines, caller):
            with open(environment, "w", encoding="utf-8") as out:
                out.write(job + file_lines)
            self.server.requests.clear()
            done = subprocess.run(argv, env=caller, capture_output=True, timeout=harness.RUN_LIMIT)
            return Run(done)

        # The job's file carries the CA; the caller's own variables stay out, as in cron or systemd.
        passes = run(f"SSL_CERT_FILE={certs.ca}\n", {"PATH": "/usr/bin:/bin", "SSL_CERT_FILE": certs.other_ca})
        self.assertEqual(passes.status, 0, passes.stdout + passes.stderr)
        self.assertTrue(passes.lines[-1].startswith("ok    announcement size: 1 entry, "), passes.stdout)
        self.assertEqual(len(self.server.received("login")), 1)
        untrusted = run("", {"PATH": "/usr/bin:/bin", "SSL_CERT_FILE": certs.ca})
        self.assertEqual(untrusted.status, 1)
        self.assertIn("certificate verify failed", untrusted.line("homeserver not reached"))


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
                                        f"homeserver counts it, {canonical + 600} to {canonical + 880} of 65536 bytes "
                                        "with the event")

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

    def test_warning_within_the_estimates_margin(self):
        def content_size(records):
            line = self.check(plan(records), "-").lines[-1]
            return int(re.search(r"content (\d+) bytes", line).group(1))

        # Each character of the last note counts twice: in the body and in the formatted body.
        entries = [dict(ENTRY, note="x" * 250) for _ in range(60)]
        cases = {
            # (about where the content ends up, the mark)
            "surely within": (65536 - 890, "ok  "),
            "within the margin": (65536 - 740, "warn"),
            "over even with the least share": (65536 - 590, "FAIL"),
        }
        for name, (target, mark) in cases.items():
            with self.subTest(name):
                records = [dict(entry) for entry in entries]
                records[-1]["note"] += "x" * ((target - content_size(records)) // 2)
                size = content_size(records)
                self.assertLessEqual(abs(size - target), 1)
                run = self.check(plan(records), "-")
                self.assertEqual(run.marks()[-1], mark, run.lines[-1])
                self.assertIn(f"content {size} bytes as the homeserver counts it, {size + 600} to {size + 880} of "
                              "65536 bytes with the event", run.lines[-1])
                if mark == "warn":
                    self.assertTrue(run.lines[-1].endswith("; the homeserver may refuse it (M_TOO_LARGE): shorten "
                                                           "the plan's notes or split the plan to be sure"))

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
        self.assertEqual(run.marks(), ["FAIL", "skip", "ok  "])

    def test_wrong_argument_counts(self):
        for args in ([plan([ENTRY])], ["-", "-", "-"]):
            with self.subTest(args=args):
                done = harness.run(self, [CHECK, *args], self.cwd)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertEqual(done.stderr, b"usage: quorvel-check [TODAY NEXTDAY]\n")




class CheckSecrets(CheckTestCase):
    def test_no_line_holds_what_the_homeserver_echoes(self):
        # kind -> answer, the line that shows it
        cases = {
            "login": (lambda r: matrix_error(403, "M_FORBIDDEN", echoed(r, PASSWORD, TOKEN)), "FAIL  login refused: "),
            "joined_rooms": (lambda r: matrix_error(500, "M_UNKNOWN", echoed(r, PASSWORD, TOKEN)),
                             "FAIL  joined rooms not read: "),
            "state": (lambda r: Answer(503, b"", reason=r.header("Authorization")),
                      "FAIL  power levels not read: "),
            "logout": (lambda r: matrix_error(500, "M_UNKNOWN", echoed(r, PASSWORD, TOKEN)), "FAIL  logout failed: "),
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
