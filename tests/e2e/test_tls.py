"""Certificates: the bot trusts the roots named by SSL_CERT_FILE or SSL_CERT_DIR and nothing else,
and a certificate that does not verify ends the run before any request is sent."""

import os
import re
import shutil
import subprocess

from bot_case import BotTestCase, ENGLISCH, MATHE
from harness import certificates, plan

REQUEST_ERROR = re.compile(r"request error: \S.*")


class Verification(BotTestCase):
    def test_certificates_that_do_not_verify(self):
        ca = certificates().ca
        cases = {
            "from an untrusted CA": ("untrusted", {"SSL_CERT_FILE": ca}),
            "expired": ("expired", {"SSL_CERT_FILE": ca}),
            "for another name": ("wrongname", {"SSL_CERT_FILE": ca}),
            "test CA not named": ("server", {}),
            "another CA named": ("server", {"SSL_CERT_FILE": certificates().other_ca}),
        }
        for name, (pair, env) in cases.items():
            with self.subTest(name):
                hs = self.start_homeserver(tls=pair)
                self.write_config(hs.url())
                run = self.run_bot(plan([MATHE]), plan([ENGLISCH]), env=env)
                self.assert_log(run, ["3", REQUEST_ERROR], status=1)
                self.assertEqual(hs.received(), [], "a request went over a connection that did not verify")

    def test_name_checked_against_the_url_host(self):
        # The usual certificate names 127.0.0.1 and localhost; both forms of the URL verify.
        hs = self.start_homeserver(tls="server")
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host=host):
                hs.requests.clear()
                self.write_config(hs.url(host))
                run = self.run_bot(plan([MATHE]), "-", env=self.https_env())
                self.assertEqual(run.status, 0, run.stderr)
                login, send, _logout = hs.received()
                self.assert_login(login, hs, host=f"{host}:{hs.port}")

    def test_roots_from_a_hashed_folder(self):
        folder = os.path.join(self.root, "certs")
        os.makedirs(folder)
        shutil.copy(certificates().ca, folder)
        subprocess.run(["openssl", "rehash", folder], check=True, capture_output=True)
        hs = self.start_homeserver(tls="server")
        self.write_config(hs.url())
        run = self.run_bot(plan([MATHE]), "-", env={"SSL_CERT_DIR": folder})
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual([r.kind() for r in hs.received()], ["login", "send", "logout"])
