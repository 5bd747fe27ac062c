#!/usr/bin/env python3
"""The secret scan of the shared harness finds a secret in each form a program could write it."""

import base64
import json
import unittest
import urllib.parse

import harness

SECRET = 's3cr&t<pw> ä"\x01'


class SecretScan(unittest.TestCase):
    def test_every_written_form_is_found(self):
        leaks = {
            "raw": SECRET,
            "JSON, ASCII only": json.dumps(SECRET),
            "JSON, UTF-8 kept": json.dumps(SECRET, ensure_ascii=False),
            "the bot's JSON writer": harness.json_string(SECRET),
            "control characters as \\xNN": SECRET.replace("\x01", "\\x01"),
            "bytes as \\xNN": str(SECRET.encode())[2:-1].replace("\\'", "'"),
            "percent-encoded": urllib.parse.quote(SECRET, safe=""),
            "form-encoded": urllib.parse.urlencode({"password": SECRET}),
            "base64": base64.b64encode(SECRET.encode()).decode(),
        }
        for name, leak in leaks.items():
            with self.subTest(name):
                with self.assertRaises(AssertionError):
                    harness.assert_no_secret(self, f"line before\n{leak}\nline after", (SECRET,))

    def test_text_without_the_secret_passes(self):
        harness.assert_no_secret(self, "login refused: failed to POST /_matrix/client/r0/login", (SECRET, ""))


if __name__ == "__main__":
    unittest.main()
