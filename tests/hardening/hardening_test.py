#!/usr/bin/env python3
"""The built quorvel-bot against the stand-in homeserver with hostile input, and once under
valgrind memcheck.

HostileServer: a loopback server that answers the login with an answer that never ends (a body,
a chunk extension, a status line or headers without end, or a length of a petabyte). Each run
has to end with its one fatal line, its peak memory at most 32 MiB above that of a run that is
refused at once.

HostileSizes: plan arguments of 131,071 bytes (the longest single argument Linux passes) in
the worst shapes, and configuration files with alias bombs and deep nesting. Each run has to
end by itself with its proper outcome: status 0 with the message sent whole (or nothing to
send), or status 1 with one fatal line of the right kind and nothing sent. Every run prints
its wall time and peak memory; they are reported, not checked.

Memcheck: one good run under valgrind, with no memory error and no leak.

The programs come from the environment: QUORVEL_BOT, GNU_TIME (GNU time, which measures each
run) and VALGRIND for Memcheck."""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import unittest

import harness
from harness import FIELDS, announcement, certificates, raw_plan

BOT = os.environ.get("QUORVEL_BOT", "")
GNU_TIME = os.environ.get("GNU_TIME", "")
VALGRIND = os.environ.get("VALGRIND", "")
USER, PASSWORD = "bot", "hardening-pw"
ROOM = "!hostile:localhost"
PREFIX = re.compile(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
# A run that has not ended by then counts as hung.
HANG = 600

ARG_MAX = 131071                # MAX_ARG_STRLEN less the terminating NUL
JSON_MAX = ARG_MAX // 4 * 3     # the longest JSON text whose base64 fits in one argument



def fitting_plan(json_text):
    """The plan argument for this JSON text, which has to fit in one argument."""
    assert len(json_text.encode()) <= JSON_MAX, f"{len(json_text.encode())} bytes of JSON do not fit in one argument"
    return raw_plan(json_text)


def padded(json_text):
    """The JSON text with blanks after it, up to the longest that fits."""
    return json_text + " " * (JSON_MAX - len(json_text.encode()))


def note_plan(unit, count=None):
    """One record whose note repeats `unit` (JSON source text) `count` times, or as often as fits."""
    start, end = '[{"note":"', '"}]'
    if count is None:
        count = (JSON_MAX - len(start.encode()) - len(end.encode())) // len(unit.encode())
    return start + unit * count + end


def settings(url):
    return harness.settings(url, USER, PASSWORD, ROOM)


def setUpModule():
    for variable, program in (("QUORVEL_BOT", BOT), ("GNU_TIME", GNU_TIME)):
        if not program or not os.access(program, os.X_OK):
            raise RuntimeError(f"{variable} does not name a program: {program!r}")


class Layout:
    """A stand-in homeserver and a working folder whose ../quorvel/config.yaml names it."""

    def __init__(self, test, tls=None, config=None):
        """config: the file's text for the stand-in's base URL; the usual settings by default."""
        self.test = test
        folder = harness.Folder(test, prefix="quorvel-hardening-")
        self.root, self.work = folder.root, folder.work
        self.env = harness.clean_env({"SSL_CERT_FILE": certificates().ca} if tls else None)
        self.server = harness.start_standin(test, tls=certificates().server() if tls else None, user=USER,
                                            password=PASSWORD)
        folder.write_config((config or settings)(self.server.url()))

    def run(self, name, *command):
        """Runs the command in the working folder under GNU time; gives (status, log entries after
        their prefix; an entry spans lines when its text holds line breaks)."""
        out_path, err_path = os.path.join(self.root, "stdout"), os.path.join(self.root, "stderr")
        usage_path = os.path.join(self.root, "usage")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = subprocess.Popen([GNU_TIME, "-v", "-o", usage_path, *command], cwd=self.work, env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
            try:
                status = process.wait(timeout=HANG)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                self.test.fail(f"{name}: the bot did not end")
        with open(usage_path, encoding="utf-8") as usage:
            figures = dict(line.strip().rsplit(": ", 1) for line in usage if ": " in line)
        self.peak_kib = int(figures["Maximum resident set size (kbytes)"])
        self.peak_mib = self.peak_kib / 1024
        print(f"{name}: {figures['Elapsed (wall clock) time (h:mm:ss or m:ss)']} wall, "
              f"peak RSS {self.peak_mib:.1f} MiB", file=sys.stderr, flush=True)
        with open(out_path, "rb") as out:
            self.test.assertEqual(out.read(), b"", f"{name}: the bot wrote to standard output")
        with open(err_path, "rb") as err:
            log = err.read().decode("utf-8", "replace")
        harness.assert_no_secret(self.test, log, (PASSWORD, self.server.access_token), f"{name}: the log")
        self.test.assertTrue(log.endswith("\n") or not log, f"{name}: the log does not end with a whole line")
        self.test.assertTrue(PREFIX.match(log) or not log, f"{name}: the log does not start with a prefix")
        entries = re.split(r"\n(?=" + PREFIX.pattern + ")", log[:-1]) if log else []
        return status, [PREFIX.sub("", entry, count=1) for entry in entries]


class HostileSizes(unittest.TestCase):
    maxDiff = 2000

    def sent(self, layout, name, count):
        sends = layout.server.received("send")
        self.assertEqual(len(sends), count, f"{name}: number of sends")
        return [json.loads(s.body) for s in sends]

    def run_plan(self, name, today, next_day):
        layout = Layout(self)
        status, lines = layout.run(name, BOT, today, next_day)
        self.assertGreaterEqual(len(lines), 2, f"{name}: {lines!r:.300}")
        self.assertEqual(lines[0], "3", name)
        self.assertEqual(lines[1], today, f"{name}: today is logged unchanged")
        return layout, status, lines

    def test_plans_that_are_sent(self):
        deep = '[{"note":"x","deep":' + "[" * 9998 + "]" * 9998 + "}]"   # 10000 levels in all
        nested_markup = {
            "div": "<div>", "ul li": "<ul><li>", "ol li": "<ol start=99><li>", "blockquote": "<blockquote>",
            "b": "<b>", "a": "<a href=x>", "table": "<table><tr><td>", "pre code": "<pre><code>",
            "unclosed start tags": "<p<", "closed tags": "<i>x</i>", "line breaks": "<br>",
            "references": "&amp;&#x1F600;", "markup characters": "<>&",
        }
        # Each level prefixes every line below it, so the plain text grows with the square of the
        # depth: 5,800 levels, as many as fit, make a request body of about 1 GB. 600 keep it
        # near 10 MB, which the stand-in reads in reasonable time.
        quadratic = {"lines in quotes": "<blockquote>q<br>", "lines in list items": "<ul><li>i<br>"}
        cases = {
            "deepest nesting, 10000 levels": (padded(deep), [{"note": "x"}]),
            "most records": ("[" + ",".join(["{}"] * ((JSON_MAX - 1) // 3)) + "]", [{}] * ((JSON_MAX - 1) // 3)),
            "longest string": (note_plan("x"), None),
            "densest escapes": (note_plan("\\ud83d\\ude00"), None),
            "longest strings, seven fields": (None, None),
        }
        per_field = (JSON_MAX - 2 - len(json.dumps({f: "" for f in FIELDS}, separators=(",", ":")))) // 7
        seven = {f: "v" * per_field for f in FIELDS}
        cases["longest strings, seven fields"] = (json.dumps([seven], separators=(",", ":")), [seven])
        for shape, unit in nested_markup.items():
            cases[f"densest markup, {shape}"] = (note_plan(unit), None)
        for shape, unit in quadratic.items():
            cases[f"600 levels of {shape}"] = (note_plan(unit, 600), None)
        for name, (json_text, records) in cases.items():
            with self.subTest(name):
                if records is None:
                    records = json.loads(json_text)
                argument = fitting_plan(json_text)
                self.assertLessEqual(len(argument), ARG_MAX)
                layout, status, lines = self.run_plan(name, argument, argument)
                self.assertEqual(status, 0, f"{name}: {lines[-1][:300]!r}")
                self.assertEqual(len(lines), 4, f"{name}: the run's four lines")
                self.assertTrue(lines[3].startswith("[{"), f"{name}: the lists line")
                [content] = self.sent(layout, name, 1)
                self.assertEqual(list(content), ["msgtype", "body", "format", "formatted_body"], name)
                self.assertEqual(content["formatted_body"], announcement(records, records), f"{name}: HTML body")
                self.assertTrue(content["body"].startswith("**Vertretung - Heute**"), f"{name}: plain text")

    def test_plans_that_fail(self):
        cases = {
            # name: (argument, pattern of the fatal line)
            "nesting of 10001 levels": (fitting_plan(padded('[{"deep":' + "[" * 9999 + "]" * 9999 + "}]")),
                                        r".*depth.*"),
            "nothing but open brackets": (fitting_plan("[" * JSON_MAX), r".*depth.*"),
            "nothing but open braces": (fitting_plan('{"a":' * (JSON_MAX // 5)), r".*depth.*"),
            "records with a type mismatch at the end": (
                fitting_plan("[" + ",".join(["{}"] * ((JSON_MAX - 10) // 3)) + ',{"hour":1}]'),
                r".*cannot unmarshal.*"),
            "trailing data after the longest array": (fitting_plan("[" + "[]," * ((JSON_MAX - 5) // 3) + "[]] x"),
                                                      r".*after top-level value.*"),
            "line breaks only": ("\n" * ARG_MAX, r".*end of JSON input.*"),
            "base64 with its pad left off": (fitting_plan(padded("[]")[:-1]).rstrip("="), r"illegal base64 data.*"),
            "base64 error at the last byte": ("A" * (ARG_MAX - 1) + "-", r"illegal base64 data.*"),
        }
        for name, (argument, pattern) in cases.items():
            with self.subTest(name):
                self.assertLessEqual(len(argument), ARG_MAX)
                layout, status, lines = self.run_plan(name, argument, "-")
                self.assertEqual(status, 1, f"{name}: {lines[-1][:300]!r}")
                self.assertEqual(len(lines), 3, f"{name}: count, today and the fatal line")
                self.assertRegex(lines[2], re.compile(pattern, re.DOTALL), name)
                self.sent(layout, name, 0)

    def test_configuration_files(self):
        size = ARG_MAX

        def bomb(levels=9, width=9):
            lines = ['l0: &l0 "lol"']
            for level in range(1, levels + 1):
                lines.append(f"l{level}: &l{level} [" + ",".join([f"*l{level - 1}"] * width) + "]")
            return "\n".join(lines) + "\n"

        deep_flow = "[" * (size // 2) + "]" * (size // 2)
        deep_maps = "{a: " * (size // 5) + "}" * (size // 5)
        block, depth = [], 0
        while sum(len(x) for x in block) + 2 * depth + 3 < size:
            block.append("  " * depth + "a:\n")
            depth += 1
        deep_block = "".join(block)
        cases = {
            # name: (file text for the stand-in's URL, status)
            "alias bomb beside the settings": (lambda url: bomb() + settings(url), 0),
            "alias bomb as the user": (lambda url: bomb() + "bot:\n  user: *l9\n", 1),
            "alias bomb as the bot section": (lambda url: bomb() + "bot: *l9\n", 1),
            "alias of a mapping inside itself": (lambda url: "bot: &b\n  user: *b\n", 1),
            "deepest flow sequences beside the settings": (lambda url: "x: " + deep_flow + "\n" + settings(url), 0),
            "deepest flow mappings inside the bot section": (lambda url: settings(url) + "  x: " + deep_maps + "\n", 0),
            "deepest flow mappings as the user": (lambda url: "bot:\n  user: " + deep_maps + "\n", 1),
            "deepest block mappings beside the settings": (lambda url: deep_block + settings(url), 0),
            "open brackets only": (lambda url: "[" * size, 1),
            "a longest value": (lambda url: settings(url) + f'  room_id: "!{"r" * size}:localhost"\n', 0),
        }
        for name, (text, want) in cases.items():
            with self.subTest(name):
                layout = Layout(self, config=text)
                status, lines = layout.run(name, BOT, "-", "-")
                self.assertEqual(status, want, f"{name}: {lines[-1][:300] if lines else ''!r}")
                if want == 0:
                    self.assertEqual(lines, ["3", "-", "[] []"], name)
                else:
                    self.assertEqual(len(lines), 1, f"{name}: only the fatal line")
                    self.assertTrue(lines[0].startswith("failed to unmarshal config "), f"{name}: {lines[0][:300]!r}")
                self.assertEqual(layout.server.received("send"), [], name)


class EndlessAnswer:
    """A loopback server that reads one request, then sends `head` and `repeat` over and over
    until the client goes away (with no `repeat`, closes after the head)."""

    def __init__(self, head, repeat):
        self.head, self.repeat = head, repeat
        self.requests = []
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def stop(self):
        self._listener.close()
        self._thread.join(timeout=10)

    def _serve(self):
        try:
            conn, _ = self._listener.accept()
        except OSError:
            return
        with conn:
            data = b""
            while b"\r\n\r\n" not in data:
                more = conn.recv(65536)
                if not more:
                    return
                data += more
            head, _, body = data.partition(b"\r\n\r\n")
            length = re.search(rb"(?im)^content-length: *(\d+)", head)
            while length and len(body) < int(length.group(1)):
                more = conn.recv(65536)
                if not more:
                    break
                body += more
            self.requests.append(head.split(b"\r\n", 1)[0].decode("latin-1"))
            try:
                conn.sendall(self.head)
                while self.repeat:
                    conn.sendall(self.repeat)
            except OSError:
                pass


# name: (head, repeated part, fatal line)
ENDLESS = {
    "chunked body without end": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                 b"4000\r\n" + b"x" * 0x4000 + b"\r\n",
                                 "failed to read response body: response body exceeds 1048576 bytes"),
    "body streamed under a length of 1 GiB": (b"HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n",
                                              b"x" * 65536,
                                              "failed to read response body: response body exceeds 1048576 bytes"),
    "length of 10^15": (b"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n", b"x" * 65536,
                        "failed to read response body: response body exceeds 1048576 bytes"),
    "error page without end": (b"HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\n\r\n<html>",
                               b"<p>Bad Gateway</p>" * 1000,
                               "failed to read response body: response body exceeds 1048576 bytes"),
    "chunk extension without end": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;e=", b"e" * 65536,
                                    "failed to read response body: a chunk header or the trailer exceeds "
                                    "102400 bytes"),
    "status line without end": (b"HTTP/1.1 200 ", b"s" * 65536,
                                "request error: status line and headers exceed 102400 bytes"),
    "headers without end": (b"HTTP/1.1 200 OK\r\n", b"X-Padding: " + b"p" * 4000 + b"\r\n",
                            "request error: status line and headers exceed 102400 bytes"),
}
# Above a run that is refused at once, at most: far above the 1 MiB of body the bot may hold,
# far below what any of these answers would take.
PEAK_MARGIN_KIB = 32 * 1024


class HostileServer(unittest.TestCase):
    def run_against(self, name, head, repeat):
        server = EndlessAnswer(head, repeat)
        self.addCleanup(server.stop)
        layout = Layout(self, config=lambda _: settings(server.url()))
        status, lines = layout.run(name, BOT, "-", "-")
        self.assertEqual(server.requests, ["POST /_matrix/client/r0/login HTTP/1.1"], name)
        return status, lines, layout.peak_kib

    def test_endless_answers_to_the_login(self):
        # The yardstick: the same binary (sanitizers and all) refused at once.
        status, lines, baseline = self.run_against(
            "refused at once", b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", b"")
        self.assertEqual((status, lines), (1, ["3", "failed to POST /_matrix/client/r0/login: 403 Forbidden"]))
        for name, (head, repeat, fatal) in ENDLESS.items():
            with self.subTest(name):
                status, lines, peak = self.run_against(name, head, repeat)
                self.assertEqual((status, lines), (1, ["3", fatal]), name)
                self.assertLess(peak, baseline + PEAK_MARGIN_KIB, f"{name}: peak RSS in KiB")


class Memcheck(unittest.TestCase):
    def test_a_good_run_over_https(self):
        if not VALGRIND or not os.access(VALGRIND, os.X_OK):
            self.fail(f"VALGRIND does not name a program: {VALGRIND!r}")
        records = [{"hour": "3", "class": "7b", "representative": "KL", "teacher": "MZ", "subject": "Mathe",
                    "room": "A12", "note": "<i>Aufgaben</i> &amp; mehr"}, {}]
        argument = fitting_plan(json.dumps(records))
        layout = Layout(self, tls=True)
        report = os.path.join(layout.root, "valgrind.log")
        status, lines = layout.run("memcheck", VALGRIND, f"--log-file={report}", "--error-exitcode=99",
                                   "--leak-check=full", "--show-leak-kinds=definite,indirect,possible",
                                   "--errors-for-leak-kinds=definite,indirect,possible", BOT, argument, "-")
        with open(report, encoding="utf-8", errors="replace") as found:
            self.assertEqual(status, 0, "valgrind found errors or leaks:\n" + found.read())
        self.assertEqual(len(lines), 4, "\n".join(lines))
        self.assertEqual(len(layout.server.received("send")), 1)


if __name__ == "__main__":
    unittest.main()
