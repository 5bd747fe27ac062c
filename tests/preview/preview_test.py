#!/usr/bin/env python3
"""quorvel-preview against the bot: for the same two plan arguments the preview must
print exactly what the bot sends to the stand-in homeserver, and fail with exactly the
text that the bot's fatal log line holds.

The programs come from the environment: QUORVEL_BOT and QUORVEL_PREVIEW."""

import base64
import json
import re
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import plan, settings

BOT, PREVIEW = harness.program("QUORVEL_BOT"), harness.program("QUORVEL_PREVIEW")
USER, PASSWORD = "vertretungsbot", "geheim"
ROOM = "!AbCdEfGh:localhost"
PREFIX = re.compile(rb"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")

ENTRY = {"hour": "3", "class": "7b", "representative": "KL", "teacher": "MZ",
         "subject": "Mathe", "room": "A12", "note": "Aufgaben"}
# Values that the HTML-to-text conversion and the JSON escapes change: markup, a
# reference, line breaks, a tab, blanks at the ends, an empty field, non-ASCII text.
AWKWARD = {"hour": " 5 ", "class": "10a\n10b", "representative": "Ö&amp;Ü", "teacher": "<i>BO</i>",
           "subject": "a < b\r\nc", "room": "\tB7", "note": ""}
NEXT = {"hour": "1", "class": "5c", "representative": "RT", "teacher": "Grün",
        "subject": "Englisch", "room": "B7"}


class Layout:
    """A stand-in homeserver and a working folder whose ../quorvel/config.yaml names it."""

    def __init__(self, test):
        self.test = test
        self.server = harness.start_standin(test, user=USER, password=PASSWORD)
        self.folder = harness.Folder(test, prefix="quorvel-preview-", work="run")
        self.folder.write_config(settings(self.server.url(), USER, PASSWORD, ROOM))

    def bot(self, today, next_day):
        done = harness.run(self.test, [BOT, today, next_day], self.folder.work)
        harness.assert_no_secret(self.test, done.stderr.decode("utf-8", "replace"),
                                 (PASSWORD, self.server.access_token), "the bot's log")
        return done


def preview(test, *args):
    # Run from a folder with no configuration beside it: the preview needs none.
    with tempfile.TemporaryDirectory() as empty:
        return harness.run(test, [PREVIEW, *args], empty)


class PreviewShowsWhatTheBotSends(unittest.TestCase):
    PLANS = {
        "both days": (plan([ENTRY, AWKWARD]), plan([NEXT])),
        "today only": (plan([AWKWARD]), "-"),
        "next day only, today an empty array": (plan([]), plan([NEXT, ENTRY])),
        "next day only, today the marker": ("-", plan([AWKWARD])),
    }

    def test_three_outputs_equal_the_sent_content(self):
        for name, (today, next_day) in self.PLANS.items():
            with self.subTest(name):
                layout = Layout(self)
                run = layout.bot(today, next_day)
                self.assertEqual(run.returncode, 0, run.stderr)
                sends = layout.server.received("send")
                self.assertEqual(len(sends), 1)
                sent = sends[0].body
                content = json.loads(sent)

                outputs = {"": content["body"].encode() + b"\n",
                           "--html": content["formatted_body"].encode() + b"\n",
                           "--json": sent}
                for option, expected in outputs.items():
                    shown = preview(self, *([option] if option else []), today, next_day)
                    self.assertEqual((shown.returncode, shown.stderr), (0, b""), option)
                    self.assertEqual(shown.stdout, expected, option or "plain text")

    def test_nothing_to_announce_prints_nothing(self):
        for today, next_day in [("-", "-"), (plan([]), "bnVsbA==")]:  # "bnVsbA==" is null
            with self.subTest(today=today, next_day=next_day):
                layout = Layout(self)
                run = layout.bot(today, next_day)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(layout.server.received("send"), [])
                for option in ([], ["--html"], ["--json"]):
                    shown = preview(self, *option, today, next_day)
                    self.assertEqual((shown.returncode, shown.stdout, shown.stderr), (0, b"", b""))


class PreviewFailsLikeTheBot(unittest.TestCase):
    CASES = {
        "blank in the base64": ("W10 =", "-"),
        "URL-safe alphabet": ("-", "W3t9XQ-_"),
        "padding left off": ("W10", "-"),
        "empty argument": ("", "-"),
        "two dashes": ("--", "-"),
        "an option where a plan belongs": ("--html", "-"),
        "not JSON": (base64.b64encode(b"[{").decode(), "-"),
        "an object, not an array": (base64.b64encode(b'{"hour":"3"}').decode(), "-"),
        "a number for the hour": ("-", base64.b64encode(b'[{"hour":3}]').decode()),
        "malformed next day after a good today": (plan([ENTRY]), "!"),
    }

    def test_same_text_as_the_fatal_log_line(self):
        for name, (today, next_day) in self.CASES.items():
            with self.subTest(name):
                layout = Layout(self)
                run = layout.bot(today, next_day)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(layout.server.received("send"), [])

                shown = preview(self, today, next_day)
                self.assertEqual(shown.returncode, 1)
                self.assertEqual(shown.stdout, b"")
                text = shown.stderr
                self.assertTrue(text.endswith(b"\n") and text.count(b"\n") == 1, text)
                self.assertFalse(PREFIX.match(text), "no time stamp in front")
                # The bot's last line is its time stamp followed by the same text.
                self.assertTrue(run.stderr.endswith(text), (run.stderr, text))
                stamp = run.stderr[:-len(text)][-20:]
                self.assertRegex(stamp, PREFIX)


class PreviewCall(unittest.TestCase):
    def test_wrong_calls_print_the_usage_line(self):
        good = plan([ENTRY])
        for args in ([], [good], ["--html"], [good, good, good], ["--text", good, good],
                     ["--", good, good], [good, "--json", good], ["--html", "--json", good, good]):
            with self.subTest(args=args):
                shown = preview(self, *args)
                self.assertEqual(shown.returncode, 2)
                self.assertEqual(shown.stdout, b"")
                self.assertTrue(shown.stderr.startswith(b"usage: quorvel-preview "), shown.stderr)

    def test_a_failed_write_is_not_success(self):
        with open("/dev/full", "wb") as full:
            shown = subprocess.run([PREVIEW, plan([ENTRY]), "-"], env=harness.clean_env(), stdin=subprocess.DEVNULL,
                                   stdout=full, stderr=subprocess.PIPE, timeout=harness.RUN_LIMIT)
        self.assertEqual((shown.returncode, shown.stderr), (1, b"failed to write standard output\n"))


if __name__ == "__main__":
    if not (BOT and PREVIEW):
        sys.exit("QUORVEL_BOT and QUORVEL_PREVIEW must name the programs")
    unittest.main()
