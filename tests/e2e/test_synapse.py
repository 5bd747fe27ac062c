"""Against a real Synapse, where one is at hand (QUORVEL_SYNAPSE: the folder with its start.sh,
setup.sh and stop.sh; skipped without it or without the Python modules it runs on): runs of
every kind leave the bot's account with as many devices as before, each sent announcement
arrives once, and the clean-up command that quorvel-check (QUORVEL_CHECK) gives for many
devices removes them."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse
import urllib.request

import harness
from bot_case import BotTestCase, ENGLISCH, MATHE
from harness import log_list, plan

SYNAPSE = os.environ.get("QUORVEL_SYNAPSE", "")
CHECK = os.environ.get("QUORVEL_CHECK", "")
# What the homeserver imports first; with these the rest of its Debian packages are there too.
MODULES = ("twisted", "nacl", "signedjson", "canonicaljson", "pymacaroons", "jsonschema", "ijson", "bcrypt")
RUNS_OF_EACH = 3


def unavailable():
    if not SYNAPSE or not os.path.isfile(os.path.join(SYNAPSE, "start.sh")):
        return "no Synapse folder (QUORVEL_SYNAPSE)"
    # start.sh runs it with Debian's Python, whatever python3 runs this test.
    python = os.environ.get("SYNAPSE_PYTHON", "/usr/bin/python3")
    found = subprocess.run([python, "-c", f"import {', '.join(MODULES)}"], capture_output=True)
    return None if found.returncode == 0 else f"Synapse's Python modules missing for {python}"


@unittest.skipIf(unavailable(), unavailable())
class RealHomeserver(BotTestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = tempfile.mkdtemp(prefix="quorvel-synapse-")
        source = next(os.path.join(SYNAPSE, d) for d in sorted(os.listdir(SYNAPSE)) if d.startswith("synapse-v"))
        try:
            for script, args in (("start.sh", [source, cls.state]), ("setup.sh", [cls.state])):
                subprocess.run([os.path.join(SYNAPSE, script), *args], check=True, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=150)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as failed:
            cls.tearDownClass()
            raise AssertionError(f"Synapse did not start: {failed}: {getattr(failed, 'stderr', b'')[-2000:]!r}")

        def read(name):
            with open(os.path.join(cls.state, name), encoding="utf-8") as f:
                return f.read().strip()

        cls.base, cls.room, cls.other_room = read("base_url"), read("room_id"), read("other_room_id")
        cls.bot_id, cls.reader_token = read("bot_user_id"), read("reader_token")
        cls.admin_token = cls.register_admin(read("registration_secret"))

    @classmethod
    def tearDownClass(cls):
        subprocess.run([os.path.join(SYNAPSE, "stop.sh"), cls.state], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)
        shutil.rmtree(cls.state, True)

    @classmethod
    def call(cls, method, path, token=None, body=None):
        request = urllib.request.Request(cls.base + path, method=method,
                                         data=None if body is None else json.dumps(body).encode())
        if token:
            request.add_header("Authorization", f"Bearer {token}")
        if body is not None:
            request.add_header("Content-Type", "application/json")
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.load(answer)

    @classmethod
    def register_admin(cls, secret):
        import hashlib
        import hmac
        nonce = cls.call("GET", "/_synapse/admin/v1/register")["nonce"]
        mac = hmac.new(secret.encode(), b"\0".join([nonce.encode(), b"admin", b"admin-secret-pw", b"admin"]),
                       hashlib.sha1).hexdigest()
        return cls.call("POST", "/_synapse/admin/v1/register", body={
            "nonce": nonce, "username": "admin", "password": "admin-secret-pw", "admin": True, "mac": mac,
        })["access_token"]

    def devices(self):
        user = urllib.parse.quote(self.bot_id)
        return self.call("GET", f"/_synapse/admin/v2/users/{user}/devices", self.admin_token)["total"]

    def notes_in_room(self):
        """The notes of the first entry of every announcement in the room, oldest first."""
        room = urllib.parse.quote(self.room)
        events = self.call("GET", f"/_matrix/client/r0/rooms/{room}/messages?dir=b&limit=1000",
                           self.reader_token)["chunk"]
        bodies = [e["content"].get("body", "") for e in events
                  if e["type"] == "m.room.message" and e["sender"] == self.bot_id]
        return [next(line for line in body.splitlines() if line.startswith("Hinweis: ")).split("**")[1]
                for body in reversed(bodies)]

    def test_runs_leave_no_device_and_send_once(self):
        before, notes_before = self.devices(), self.notes_in_room()
        today = dict(MATHE)
        sent = []
        for n in range(RUNS_OF_EACH):
            today["note"] = f"Lauf {n}"
            sent.append(today["note"])
            lines = ["3", plan([today]), log_list([today]), f"{log_list([ENGLISCH])} {log_list([today])}"]
            refused = re.compile(rf"failed to PUT /_matrix/client/r0/rooms/{re.escape(self.other_room)}/send/"
                                 rf"m\.room\.message/quorvel_\d+_1: M_FORBIDDEN \(HTTP 403\): .*")
            runs = {
                "sent": (self.room, (plan([today]), plan([ENGLISCH])), lines, 0),
                "failed send": (self.other_room, (plan([today]), plan([ENGLISCH])), lines + [refused], 1),
                "nothing to send": (self.room, ("-", "-"), ["3", "-", "[] []"], 0),
            }
            for name, (room, args, expected, status) in runs.items():
                with self.subTest(run=name, n=n):
                    self.write_config(self.base, user="planbot", password="bot-secret-pw", room=room)
                    self.assert_log(self.run_bot(*args), expected, status=status)
        self.write_config(self.base, user="planbot", password="wrong password", room=self.room)
        self.assertEqual(self.run_bot("-", "-").status, 1)

        self.assertEqual(self.devices(), before, "runs left devices on the account")
        self.assertEqual(self.notes_in_room(), notes_before + sent, "each announcement once")

    def test_the_checks_clean_up_command_removes_the_devices(self):
        if not CHECK or not shutil.which("jq"):
            self.skipTest("needs QUORVEL_CHECK and jq")
        for _ in range(12 - self.devices()):
            self.call("POST", "/_matrix/client/r0/login", body={
                "type": "m.login.password", "identifier": {"type": "m.id.user", "user": "planbot"},
                "password": "bot-secret-pw"})
        self.write_config(self.base, user="planbot", password="bot-secret-pw", room=self.room)
        check = harness.run(self, [CHECK], self.work)
        stdout = check.stdout.decode("utf-8")
        harness.assert_no_secret(self, stdout + check.stderr.decode("utf-8", "replace"), self.secrets)
        [warning] = [line for line in stdout.splitlines() if line.startswith("warn  13 devices")]
        command = warning.split("on Synapse: ", 1)[1].replace("ADMIN_TOKEN", self.admin_token)
        subprocess.run(["bash", "-c", command], check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(self.devices(), 0)
