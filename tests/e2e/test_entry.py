"""Start-up and entry: the configuration file comes first, then the argument count."""

import datetime
import os
import re
import time

from bot_case import BotTestCase, MATHE
from harness import plan

MISSING = "failed to load yaml file open ../quorvel/config.yaml: no such file or directory"

# A few command lines of every length; the count alone decides.
COMMAND_LINES = [(), ("-",), ("-", "-"), (plan([MATHE]), "-", "-"), ("", "", "", "")]


class ArgumentCount(BotTestCase):
    def test_other_counts_end_after_the_count_line(self):
        hs = self.start_homeserver()
        self.write_config(hs.url())
        for args in [(), (plan([MATHE]),), ("-", "-", "-"), ("x", "y", "z", "w")]:
            with self.subTest(args=args):
                run = self.run_bot(*args)
                self.assert_log(run, [str(len(args) + 1)], status=0)
        self.assertEqual(hs.received(), [], "a wrong argument count still contacted the homeserver")

    def test_prefix_is_local_time(self):
        # A zone without daylight saving and with a quarter-hour offset, so a prefix in UTC
        # or in any whole-hour zone cannot pass.
        hs = self.start_homeserver()
        self.write_config(hs.url())
        before = int(time.time())
        run = self.run_bot(env={"TZ": "QRV-5:45"})
        after = int(time.time())
        self.assert_log(run, ["1"], status=0)
        stamp = datetime.datetime.strptime(run.stderr[:19], "%Y/%m/%d %H:%M:%S")
        written = int(stamp.replace(tzinfo=datetime.timezone(datetime.timedelta(hours=5, minutes=45)))
                      .timestamp())
        self.assertTrue(before <= written <= after, f"prefix {run.stderr[:19]!r} is not local time")


class ConfigurationFile(BotTestCase):
    def test_missing_file_ends_before_the_count_line(self):
        for args in COMMAND_LINES:
            with self.subTest(args=args):
                self.assert_log(self.run_bot(*args), [MISSING], status=1)

    def test_folder_in_place_of_the_file(self):
        os.makedirs(self.config_path)
        run = self.run_bot("-", "-")
        self.assert_log(run, [re.compile(r"failed to load yaml file \S.*\.\./quorvel/config\.yaml: is a directory")],
                        status=1)

    def test_undecodable_file_ends_before_the_count_line(self):
        hs = self.start_homeserver()
        url = hs.url()
        broken = {
            "tab indentation": f"bot:\n\thomeserver_url: {url}\n",
            "bot is a list": "bot:\n  - homeserver_url\n  - user\n",
            "bot is a text": "bot: quorvel\n",
            "field is a mapping": f"bot:\n  homeserver_url: {url}\n  user:\n    name: bot\n",
            "field is a list": f"bot:\n  homeserver_url: {url}\n  room_id: [a, b]\n",
            "root is a list": "- bot\n",
            "unterminated quote": f'bot:\n  homeserver_url: "{url}\n',
        }
        for name, text in broken.items():
            self.write_config_text(text)
            for args in COMMAND_LINES:
                with self.subTest(name, args=args):
                    run = self.run_bot(*args)
                    self.assert_log(run, [re.compile(r"failed to unmarshal config \S.*", re.DOTALL)], status=1)
        self.assertEqual(hs.received(), [])

    def test_values_reach_the_login_as_written(self):
        # Leading zeros and booleans stay text; the room ID in quotes keeps its "!".
        hs = self.start_homeserver(user="0042", password="yes")
        self.write_config_text(
            "# the bot's account\n"
            "bot:\n"
            f"  homeserver_url: {hs.url()}\n"
            "  user: 0042\n"
            "  password: yes\n"
            '  room_id: "!abcDEF:example.org"\n'
            "  extra: [ignored, too]\n"
            "other: ignored\n")
        self.secrets.add("yes")
        run = self.run_bot("-", "-")
        self.assert_log(run, ["3", "-", "[] []"], status=0)
        login, _logout = hs.received()
        self.assert_login(login, hs, body=b'{"type":"m.login.password","identifier":{"type":"m.id.user",'
                                          b'"user":"0042"},"password":"yes"}')
