"""What the script tests of the programs share: a working folder beside quorvel/config.yaml,
the stand-in homeserver (tests/standin), a run of a program with a clean environment, the plan
arguments and what the bot makes of them, and the scan for secrets in what a program wrote.

The suites find this module and the stand-in through PYTHONPATH, which their CMake tests set.
"""

import atexit
import base64
import json
import os
import re
import shutil
import subprocess
import tempfile
import urllib.parse

import homeserver
from homeserver import Homeserver

# A program that has not ended by then fails its test instead of holding the suite.
RUN_LIMIT = 60


# ---------------------------------------------------------------------------
# Plans and what the bot makes of them

FIELDS = ("hour", "class", "representative", "teacher", "subject", "room", "note")
LABELS = ("Stunde", "Klasse", "Vertreter", "Lehrer", "Fach", "Raum", "Hinweis")


def raw_plan(text):
    """The plan argument for this JSON text: its base64."""
    return base64.b64encode(text.encode()).decode()


def plan(records):
    """The plan argument for these records: base64 of their JSON array."""
    return raw_plan(json.dumps(records, ensure_ascii=False, separators=(",", ":")))


def log_list(records):
    """A list of records as the log writes it."""
    return "[" + " ".join("{" + " ".join(r.get(f, "") for f in FIELDS) + "}" for r in records) + "]"


def announcement(today, next_day):
    def blocks(records):
        return "".join("".join(f"<br>{label}: <b>{r.get(f, '')}</b>" for label, f in zip(LABELS, FIELDS))
                       + "<br>" for r in records)
    text = ""
    if today:
        text += "<b>Vertretung - Heute</b>" + blocks(today)
    if next_day:
        text += "<br><b>Vertretung - Nächster Tag</b>" + blocks(next_day)
    return text


def json_string(text):
    """A JSON string with the escapes of the bot's request writer."""
    out = ['"']
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch in "\n\r\t":
            out.append({"\n": "\\n", "\r": "\\r", "\t": "\\t"}[ch])
        elif ord(ch) < 0x20 or ch in "<>&\u2028\u2029":
            out.append(f"\\u{ord(ch):04x}")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


# ---------------------------------------------------------------------------
# The configuration and the working folder


def yaml_quoted(text):
    """A YAML double-quoted scalar; control characters go in as escapes, which YAML requires."""
    text = text.replace("\\", "\\\\").replace('"', '\\"')
    return '"' + re.sub(r"[\x00-\x1f\x7f]", lambda m: f"\\x{ord(m.group()):02x}", text) + '"'


def settings(url, user, password, room):
    """A configuration file's text with these four values, each quoted."""
    return (f"bot:\n  homeserver_url: {yaml_quoted(url)}\n  user: {yaml_quoted(user)}\n"
            f"  password: {yaml_quoted(password)}\n  room_id: {yaml_quoted(room)}\n")


class Folder:
    """A fresh folder holding quorvel/ (for config.yaml) and the working folder beside it, where
    the programs run; removed when the test ends."""

    def __init__(self, test, prefix="quorvel-test-", work="work"):
        self.root = tempfile.mkdtemp(prefix=prefix)
        test.addCleanup(shutil.rmtree, self.root, True)
        os.makedirs(os.path.join(self.root, "quorvel"))
        self.work = os.path.join(self.root, work)
        os.makedirs(self.work)
        self.config_path = os.path.join(self.root, "quorvel", "config.yaml")

    def write_config(self, text):
        with open(self.config_path, "w", encoding="utf-8") as out:
            out.write(text)


def clean_env(extra=None):
    """Only PATH and TZ=UTC: proxy or CA variables of the calling environment must not steer a run."""
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC"}
    environment.update(extra or {})
    return environment


def program(variable):
    """The program that this environment variable names, as an absolute path ("" when unset), so
    that it runs from folders of its own."""
    value = os.environ.get(variable, "")
    return os.path.abspath(value) if value else ""


def run(test, command, cwd, env=None, stdin=None):
    """Runs the command to its end in cwd with a clean environment (and env's variables); stdin
    given as bytes, else closed. A run that outlasts RUN_LIMIT fails the test."""
    try:
        return subprocess.run(command, cwd=cwd, env=clean_env(env), capture_output=True, timeout=RUN_LIMIT,
                              input=stdin, stdin=None if stdin is not None else subprocess.DEVNULL)
    except subprocess.TimeoutExpired as expired:
        test.fail(f"{os.path.basename(command[0])} did not end: {expired}")


# ---------------------------------------------------------------------------
# The stand-in homeserver

_certificates = None


def certificates():
    """The throwaway CA and certificates, made once per test process."""
    global _certificates
    if _certificates is None:
        folder = tempfile.mkdtemp(prefix="quorvel-certs-")
        atexit.register(shutil.rmtree, folder, True)
        _certificates = homeserver.Certificates(folder)
    return _certificates


def start_standin(test, **options):
    """A stand-in homeserver on 127.0.0.1, stopped when the test ends."""
    server = Homeserver(**options).start()
    test.addCleanup(server.stop)
    return server


# ---------------------------------------------------------------------------
# Secrets


def secret_forms(secret):
    """Every form in which a program could write the secret: as it is, JSON-escaped (by the bot's
    writer and by others), with bytes as \\xNN (control characters alone, or every byte beyond
    ASCII too), percent-encoded, and in base64 (as Basic credentials carry it)."""
    data = secret.encode()
    forms = {
        secret,
        json_string(secret)[1:-1],
        json.dumps(secret)[1:-1],
        json.dumps(secret, ensure_ascii=False)[1:-1],
        re.sub(r"[\x00-\x1f\x7f]", lambda m: f"\\x{ord(m.group()):02x}", secret),
        "".join(chr(b) if 0x20 <= b < 0x7f else f"\\x{b:02x}" for b in data),
        urllib.parse.quote(secret),
        urllib.parse.quote(secret, safe=""),
        urllib.parse.quote_plus(secret),
        base64.b64encode(data).decode().rstrip("="),
    }
    return {form for form in forms if form}


def echoed(request, password, token):
    """All that the request carried, and the secrets in the forms a careless server might echo
    them in. (The login does not know the token that the stand-in would have handed out.)"""
    sent = request.body.decode("utf-8", "replace")
    headers = " ".join(f"{name}: {value}" for name, value in request.headers)
    forms = [password, json.dumps(password), urllib.parse.quote(password), urllib.parse.quote_plus(password)]
    if request.kind() != "login":
        forms += [token, urllib.parse.quote(token), urllib.parse.quote_plus(token)]
    return " | ".join([sent, headers] + forms)


def assert_no_secret(test, text, secrets, what="the output"):
    """None of the secrets, in any of their forms, is in the text."""
    for secret in secrets:
        if secret:
            for form in secret_forms(secret):
                test.assertNotIn(form, text, f"a secret in {what} (as {form!r})")
