// quorvel-check [TODAY NEXTDAY]
//
// Proves, in the bot's working folder, that its configuration works end to end: reads the
// configuration as the bot does, reaches the homeserver through the bot's client, logs in with
// the bot's login request, counts the account's devices, looks at the room and logs out again.
// It never sends an event. With two plan arguments it also measures the announcement against
// the homeserver's size limit.
// One line per check on standard output; status 0 when none failed, 1 otherwise.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/calls/canonical-json.hpp"
#include "check/calls/devices.hpp"
#include "check/calls/directory.hpp"
#include "check/calls/joined-rooms.hpp"
#include "check/calls/login-flows.hpp"
#include "check/calls/membership.hpp"
#include "check/calls/power-levels.hpp"
#include "check/calls/room-state.hpp"
#include "check/calls/versions.hpp"
#include "check/config-lines.hpp"
#include "check/read-access.hpp"
#include "check/remedies.hpp"
#include "matrix-bot/login-request.hpp"
#include "matrix-bot/matrix-bot.hpp"
#include "matrix-client/client.hpp"
#include "matrix-client/content.hpp"
#include "matrix-client/logout.hpp"
#include "matrix-client/secrets.hpp"
#include "modules/config/config.hpp"
#include "platform/text/text.hpp"

namespace {

constexpr std::string_view kUsage = "usage: quorvel-check [TODAY NEXTDAY]\n";
constexpr std::size_t kEventLimit = 65536;
// What the homeserver adds to the content in the event it stores (IDs, hashes, signatures, the
// events it refers to): 600 to 880 bytes as measured with Synapse, depending on room and account.
constexpr std::size_t kHomeserverShareLeast = 600;
constexpr std::size_t kHomeserverShareMost = 880;
constexpr std::string_view kMessageType = "m.room.message";

void WriteStderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// Values from the file and texts from the homeserver may hold line breaks or other control
// characters; shown as \xNN they keep every check on one line.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      platform::text::AppendHexByte(out, byte, platform::text::HexCase::Lower);
    } else {
      out += c;
    }
  }
  return out;
}

// A configured value as read, between quotation marks, so that blanks at its ends show.
std::string Quote(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class Report {
 public:
  void Ok(std::string_view text) { Line("ok  ", text); }
  void Warn(std::string_view text) { Line("warn", text); }
  void Skip(std::string_view text) { Line("skip", text); }
  // What went wrong, then what to do about it.
  void Fail(std::string_view text, std::string_view remedy) {
    failed_ = true;
    Line("FAIL", std::string(text) + " -> " + std::string(remedy));
  }
  bool Failed() const { return failed_; }

  // What no line shows, whatever the homeserver or a proxy puts into its answers; the proxies'
  // passwords from the start.
  matrixclient::Secrets secrets = matrixclient::Secrets::OfRun("", "");

  int Finish() {
    // A report cut short by a full disk or a closed pipe must not end with status 0.
    if (!written_ || std::fflush(stdout) != 0 || std::ferror(stdout)) {
      WriteStderr("failed to write standard output\n");
      return 1;
    }
    return failed_ ? 1 : 0;
  }

 private:
  // Each line goes out as it is decided: a check that is stopped has shown how far it came.
  void Line(std::string_view mark, std::string_view text) {
    const std::string line = std::string(mark) + "  " + Printable(secrets.Hide(text)) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) written_ = false;
  }

  bool failed_ = false;
  bool written_ = true;
};

std::string InConfig(std::string_view what) { return std::string(what) + " in " + std::string(config::kConfigPath); }

// Code points, not bytes: what the admin counts when typing the password.
std::size_t Characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

struct Configuration {
  config::Bot bot;
  std::vector<check::KeyLine> lines;  // as written, for remedies
};

// Step 1: the file as the bot reads it, with the bot's failure texts.
std::optional<Configuration> CheckConfig(Report& report) {
  auto bytes = config::ReadConfigFile(config::kConfigPath);
  if (!bytes) {
    const check::ReadProblem problem = check::WhyUnreadable(config::kConfigPath);
    report.Fail("failed to load yaml file " + bytes.error().text + (problem.cause.empty() ? "" : ": " + problem.cause),
                problem.remedy);
    return std::nullopt;
  }
  auto cfg = config::DecodeConfig(*bytes);
  if (!cfg) {
    report.Fail("failed to unmarshal config " + cfg.error().text,
                "fix the YAML: indent with blanks, not tabs, and quote the values");
    return std::nullopt;
  }
  report.Ok("configuration " + std::string(config::kConfigPath) + " read");
  return Configuration{std::move(cfg->Bot), check::ReadKeyLines(*bytes)};
}

constexpr std::string_view kLowerCaseKeys =
    "write the keys bot, homeserver_url, user, password and room_id in lower case";

// Why a value reads as empty though the file seems to hold it: its key, or bot, in another letter case.
std::optional<std::string> MiscasedCause(const std::vector<check::KeyLine>& lines, std::string_view key) {
  for (const std::string_view name : {key, std::string_view("bot")}) {
    if (const auto line = check::MiscasedKey(lines, name))
      return "line " + std::to_string(line->number) + " writes the key " + std::string(name) + " as " +
             Quote(line->key) + ", and keys are read with their letter case";
  }
  return std::nullopt;
}

// A plain value that YAML cut short at a comment; the rest is never shown, it may be a secret's.
std::string CutNote(const std::vector<check::KeyLine>& lines, std::string_view key) {
  const auto line = check::CutByComment(lines, key);
  if (!line) return "";
  return "; line " + std::to_string(line->number) +
         " goes on after a blank and #, which YAML reads as a comment: " + "if the rest belongs to the " +
         std::string(key) + ", write it in quotation marks";
}

// The values that the bot would use wrongly without a word.
void CheckSettings(Report& report, const Configuration& configuration) {
  const config::Bot& bot = configuration.bot;
  const auto& lines = configuration.lines;
  // An empty value; false when a key in another letter case explains it.
  const auto miscased = [&](std::string_view key) {
    const auto cause = MiscasedCause(lines, key);
    if (cause) report.Fail(std::string(key) + " is empty: " + *cause, std::string(kLowerCaseKeys));
    return cause.has_value();
  };
  const auto shown = [&](std::string_view key, const std::string& text) {
    const std::string note = CutNote(lines, key);
    if (note.empty())
      report.Ok(text);
    else
      report.Warn(text + note);
  };

  if (bot.User.empty()) {
    if (!miscased("user"))
      report.Fail("user is empty",
                  "write the bot account's user name, e.g. user: \"vertretungsbot\", " + InConfig("under bot:"));
  } else {
    shown("user", "user: " + Quote(bot.User));
  }

  if (bot.Password.empty()) {
    if (!miscased("password"))
      report.Fail("password is empty", "write the bot account's password in quotation marks " + InConfig("under bot:"));
  } else {
    const std::size_t characters = Characters(bot.Password);
    shown("password", "password: " + std::to_string(characters) + (characters == 1 ? " character" : " characters") +
                          " (not shown)");
  }

  if (bot.RoomId.empty()) {
    if (!miscased("room_id"))
      report.Fail("room_id is empty",
                  "write the room ID in quotation marks, room_id: \"!abc:example.org\"; unquoted, a value beginning "
                  "with ! or # reads as empty");
  } else if (bot.RoomId.starts_with('#')) {
    report.Fail("room_id " + Quote(bot.RoomId) + " is a room alias; the bot needs the room ID",
                "put the room ID that the room check below finds into room_id");
  } else if (!bot.RoomId.starts_with('!')) {
    report.Fail("room_id " + Quote(bot.RoomId) + " is no room ID (those begin with !)",
                "copy the room ID from the room's settings (Advanced), in quotation marks");
  } else {
    shown("room_id", "room_id: " + Quote(bot.RoomId));
  }
}

// "matrix.example.org:8448" or "127.0.0.1:8448/base": a host and a port, but no scheme.
bool HostAndPort(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return false;
  const std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos || url.substr(0, colon).find('/') != std::string_view::npos)
    return false;
  std::size_t at = colon + 1;
  while (at < url.size() && platform::text::IsAsciiDigit(url[at])) ++at;
  return at > colon + 1 && (at == url.size() || url[at] == '/');
}

// The homeserver URL as the bot's client reads it; nothing when the bot could not use it.
std::optional<matrixclient::Client> CheckHomeserverUrl(Report& report, const Configuration& configuration) {
  const std::string& url = configuration.bot.HomeserverUrl;
  if (url.empty()) {
    if (const auto cause = MiscasedCause(configuration.lines, "homeserver_url"))
      report.Fail("homeserver_url is empty: " + *cause, std::string(kLowerCaseKeys));
    else
      report.Fail("homeserver_url is empty",
                  "write the homeserver's address, e.g. homeserver_url: \"https://matrix.example.org\"");
    return std::nullopt;
  }
  // A password in the URL's user information is sent as the HTTP credentials: never shown.
  const std::string shown = platform::url::MaskPassword(url);
  auto client = matrixclient::NewClient(url, "", "");
  if (HostAndPort(url)) {
    // "matrix.example.org:8448" reads as the scheme "matrix.example.org"; "127.0.0.1:8448" not at all.
    const std::string misread = client ? ", so \"" + client->HomeserverUrl.scheme + "\" reads as one" : "";
    const auto working = check::SchemeThatAnswers(url);
    report.Fail("homeserver_url " + Quote(shown) + " has no scheme" + misread,
                working ? "the port answers " + working->substr(0, working->find(':')) +
                              ": write homeserver_url: " + Quote(platform::url::MaskPassword(*working))
                        : "neither https:// nor http:// answered there just now; write the homeserver's scheme, "
                          "most often homeserver_url: \"https://" +
                              shown + "\"");
    return std::nullopt;
  }
  if (!client) {
    report.Fail("homeserver_url: " + client.error().text, "write the address as https://host or https://host:port");
    return std::nullopt;
  }
  // The bot puts /_matrix/client/r0 after the URL's path itself.
  const std::size_t authority = shown.find("//");
  if (const auto api = shown.find("/_matrix", authority == std::string::npos ? 0 : authority + 2);
      api != std::string::npos && (api + 8 == shown.size() || shown[api + 8] == '/')) {
    report.Fail("homeserver_url " + Quote(shown) +
                    " holds the API path /_matrix, which the bot adds itself (the "
                    "requests would go to .../_matrix/client/_matrix/client/...)",
                "write homeserver_url: " + Quote(shown.substr(0, api)));
    return std::nullopt;
  }
  report.Ok("homeserver_url: " + Quote(shown));
  return std::move(*client);
}

// A call's failure: the rate limit's remedy when it was one, else this.
std::string Remedy(const platform::Error& failure, std::string otherwise) {
  auto rate = check::RateLimitRemedy(failure, false);
  return rate ? *std::move(rate) : std::move(otherwise);
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : ", ") + text;
  return out.empty() ? "none" : out;
}

// Steps 2 and 3: no login needed. False when logging in cannot work.
bool CheckHomeserver(Report& report, matrixclient::Client& client) {
  auto versions = check::calls::GetVersions(client);
  if (!versions) {
    const bool reached = versions.error().status != 0;
    report.Fail((reached ? "homeserver's versions not read: " : "homeserver not reached: ") + versions.error().text,
                check::ReachRemedy(versions.error(), client));
    return false;
  }
  const bool r0 = std::ranges::any_of(*versions, [](const std::string& v) { return v.starts_with("r0."); });
  if (r0)
    report.Ok("homeserver reached; it serves the r0 API the bot uses (versions: " + Joined(*versions) + ")");
  else
    report.Warn("homeserver reached, but it lists no r0 version (versions: " + Joined(*versions) +
                "); it may still serve the r0 paths the bot uses: see the login check");

  auto flows = check::calls::GetLoginFlows(client);
  if (!flows) {
    report.Fail("login types not read: " + flows.error().text,
                Remedy(flows.error(),
                       r0 ? "ask the homeserver's admin" : "the homeserver does not serve the r0 API the bot needs"));
    return false;
  }
  if (std::ranges::find(*flows, "m.login.password") == flows->end()) {
    report.Fail("the homeserver offers no password login (login types: " + Joined(*flows) + ")",
                "the bot logs in with a password; ask the homeserver's admin for an account that can");
    return false;
  }
  report.Ok("password login offered" + std::string(r0 ? "" : " on the r0 path"));
  return true;
}

constexpr std::string_view kAcceptInvitation =
    "log in once as the bot with a Matrix client (Element, say), accept the invitation and log out again";

// Why the bot is not in the room, from its own membership event, and the next step for each case.
void ReportNotJoined(Report& report, matrixclient::Client& client, const std::string& roomId) {
  const std::string room = "room " + Quote(roomId);
  const auto invite = [&](std::string_view again = "") {
    return "invite " + client.UserId + " to the room" + std::string(again) + ", then " + std::string(kAcceptInvitation);
  };
  auto membership = check::calls::GetMembership(client, roomId);
  if (!membership) {
    report.Fail("the bot is not a member of " + room + " (its membership not read: " + membership.error().text + ")",
                Remedy(membership.error(), invite()));
    return;
  }
  const std::string by = membership->Sender.empty() ? "" : " by " + membership->Sender;
  switch (membership->State) {
    case check::calls::MembershipState::Joined:
      report.Fail("the bot is a member of " + room + ", but the list of its rooms leaves it out",
                  "ask the homeserver's admin");
      return;
    case check::calls::MembershipState::Invited:
      report.Fail("the bot is invited to " + room + by + ", but has not joined", std::string(kAcceptInvitation));
      return;
    case check::calls::MembershipState::Left:
      if (membership->Sender == client.UserId)
        report.Fail("the bot left " + room, invite(" again"));
      else
        report.Fail("the bot was removed from " + room + by, invite(" again"));
      return;
    case check::calls::MembershipState::Banned:
      report.Fail("the bot is banned from " + room + by, "a room admin unbans " + client.UserId +
                                                             " (room settings, or /unban in a Matrix client); then " +
                                                             invite(" again"));
      return;
    case check::calls::MembershipState::None:
      report.Fail("the bot is not a member of " + room + " and not invited to it",
                  "check room_id against the room's settings (Advanced); then " + invite());
      return;
  }
}

// Step 5: the room ID to check, resolved when the configuration holds an alias.
std::optional<std::string> CheckMembership(Report& report, matrixclient::Client& client,
                                           const std::string& configured) {
  std::string roomId = configured;
  if (configured.starts_with('#')) {
    auto resolved = check::calls::ResolveRoomAlias(client, configured);
    if (!resolved) {
      report.Fail("room alias " + Quote(configured) + " not resolved: " + resolved.error().text,
                  Remedy(resolved.error(), "copy the room ID from the room's settings (Advanced) into room_id"));
      return std::nullopt;
    }
    roomId = *resolved;
    report.Ok("room alias " + Quote(configured) + " is room " + Quote(roomId) + ": write room_id: " + Quote(roomId) +
              " " + InConfig("under bot:"));
  }

  auto rooms = check::calls::GetJoinedRooms(client);
  if (!rooms) {
    report.Fail("joined rooms not read: " + rooms.error().text, Remedy(rooms.error(), "ask the homeserver's admin"));
    return std::nullopt;
  }
  if (std::ranges::find(*rooms, roomId) == rooms->end()) {
    ReportNotJoined(report, client, roomId);
    return std::nullopt;
  }
  report.Ok("the bot is a member of room " + Quote(roomId));
  return roomId;
}

// Step 6: power levels and encryption of the room.
void CheckRoom(Report& report, matrixclient::Client& client, const std::string& roomId) {
  auto state = check::calls::GetRoomState(client, roomId, "m.room.power_levels", "");
  if (!state) {
    report.Fail("power levels not read: " + state.error().text, Remedy(state.error(), "ask the homeserver's admin"));
  } else {
    // A room without power levels lets every member send.
    auto levels = *state ? check::calls::ReadPowerLevels(**state) : check::calls::PowerLevels{};
    if (!levels) {
      report.Fail("power levels not understood: " + levels.error().text,
                  "ask the room's admin to look at its permissions");
    } else {
      const auto own = check::calls::UserLevel(*levels, client.UserId);
      const auto needed = check::calls::EventLevel(*levels, kMessageType);
      const std::string figures = "the bot's power level " + std::to_string(own) + ", " + std::string(kMessageType) +
                                  " needs " + std::to_string(needed);
      if (own >= needed)
        report.Ok("the bot may post: " + figures);
      else
        report.Fail("the bot may not post: " + figures,
                    "give " + client.UserId + " a higher power level in the room's settings (Roles & Permissions)");
    }
  }

  auto encryption = check::calls::GetRoomState(client, roomId, "m.room.encryption", "");
  if (!encryption)
    report.Fail("encryption state not read: " + encryption.error().text,
                Remedy(encryption.error(), "ask the homeserver's admin"));
  else if (*encryption)
    report.Warn(
        "the room is encrypted: the bot posts unencrypted messages, which clients mark as such; a room's "
        "encryption cannot be switched off, so for unmarked messages create a new room without encryption, "
        "invite the bot and write that room's ID into room_id");
  else
    report.Ok("the room is not encrypted");
}

// More devices than a bot account with a few admins' clients has: sessions left behind.
constexpr std::size_t kManyDevices = 10;

// Step 4b: the sessions on the account, each a device with a live access token.
void CheckDevices(Report& report, matrixclient::Client& client, const config::Bot& bot) {
  auto devices = check::calls::GetDevices(client);
  if (!devices) {
    report.Warn("the account's devices not read: " + devices.error().text);
    return;
  }
  const std::string count =
      devices->size() == 1 ? "1 device on the account: this check's own"
                           : std::to_string(devices->size()) + " devices on the account, this check's own included";
  if (devices->size() <= kManyDevices) {
    report.Ok(count);
    return;
  }
  std::string base = platform::url::MaskPassword(bot.HomeserverUrl);
  if (base.ends_with('/')) base.pop_back();
  const std::string admin = base + "/_synapse/admin/v2/users/" + client.UserId;
  report.Warn(count +
              ": older versions of the bot (which never logged out) or other clients left sessions behind, "
              "each with a live access token; remove them in a Matrix client's session list, or as the homeserver's "
              "admin, on Synapse: curl -s -H \"Authorization: Bearer ADMIN_TOKEN\" \"" +
              admin +
              "/devices\" | jq '{devices: [.devices[].device_id]}' | curl -s -X POST -H \"Authorization: Bearer "
              "ADMIN_TOKEN\" -H \"Content-Type: application/json\" --data @- \"" +
              admin + "/delete_devices\"");
}

// Steps 4 to 6, ended by the logout whatever happened after the login.
void CheckAccount(Report& report, matrixclient::Client& client, const config::Bot& bot) {
  auto answer = matrixclient::Login(client, matrixbot::BotLoginRequest(bot));
  if (!answer) {
    const auto rate = check::RateLimitRemedy(answer.error(), true);
    report.Fail("login refused: " + answer.error().text,
                rate ? *rate : "check user and password " + InConfig("under bot:"));
    report.Skip("room checks: they need the login");
    return;
  }
  if (client.AccessToken.empty()) {
    report.Fail("the login answer holds no access token", "ask the homeserver's admin");
    report.Skip("room checks: they need the access token");
    return;
  }
  report.secrets.Add(client.AccessToken);
  report.Ok("logged in as " + client.UserId + " (device " + client.DeviceId + ")");
  CheckDevices(report, client, bot);

  if (bot.RoomId.empty() || !(bot.RoomId.starts_with('!') || bot.RoomId.starts_with('#')))
    report.Skip("room checks: room_id is no room ID or alias");
  else if (const auto roomId = CheckMembership(report, client, bot.RoomId))
    CheckRoom(report, client, *roomId);

  const std::string device = client.DeviceId;
  if (auto out = matrixclient::Logout(client); !out)
    report.Fail("logout failed: " + out.error().text,
                "the check's device " + device + " stays on the account; delete it in a Matrix client's session list");
  else
    report.Ok("logged out: the check leaves no device behind");
}

// Step 7: the announcement for these plans against the homeserver's event size limit.
void CheckSize(Report& report, std::string_view today, std::string_view nextDay) {
  std::vector<matrixbot::Representation> lists[2];
  const std::string_view arguments[2] = {today, nextDay};
  for (int day = 0; day < 2; ++day) {
    auto decoded = matrixbot::DecodePlanArgument(arguments[day]);
    if (!decoded) {
      report.Fail(std::string(day == 0 ? "today's" : "the next day's") + " plan argument: " + decoded.error().text,
                  "fix the job that writes the plan; quorvel-preview shows the same failure");
      return;
    }
    lists[day] = std::move(*decoded);
  }
  if (lists[0].empty() && lists[1].empty()) {
    report.Ok("plans: no entries, so the bot sends nothing");
    return;
  }
  const std::string msg = matrixbot::ComposeAnnouncement(lists[0], lists[1]);
  auto size = check::calls::CanonicalJsonSize(matrixclient::ContentJson(matrixclient::BuildMessageContent(msg)));
  if (!size) {
    report.Fail("announcement size not measured: " + size.error().text, "report this as a fault of quorvel-check");
    return;
  }
  const std::size_t least = *size + kHomeserverShareLeast;
  const std::size_t most = *size + kHomeserverShareMost;
  const std::size_t entries = lists[0].size() + lists[1].size();
  const std::string figures = std::to_string(entries) + (entries == 1 ? " entry" : " entries") + ", content " +
                              std::to_string(*size) + " bytes as the homeserver counts it, " + std::to_string(least) +
                              " to " + std::to_string(most) + " of " + std::to_string(kEventLimit) +
                              " bytes with the event";
  constexpr std::string_view shorten = "shorten the plan's notes or split the plan";
  // Only where even the smallest share goes over is the refusal certain.
  if (most <= kEventLimit)
    report.Ok("announcement size: " + figures);
  else if (least <= kEventLimit)
    report.Warn("announcement size near the limit: " + figures +
                "; the homeserver may refuse it (M_TOO_LARGE): " + std::string(shorten) + " to be sure");
  else
    report.Fail("announcement too large: " + figures,
                "the homeserver refuses it (M_TOO_LARGE); " + std::string(shorten));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args.size() != 2) {
    WriteStderr(kUsage);
    return 2;
  }

  Report report;
  if (const auto configuration = CheckConfig(report)) {
    const config::Bot& bot = configuration->bot;
    report.secrets = matrixclient::Secrets::OfRun(bot.Password, bot.HomeserverUrl);
    auto client = CheckHomeserverUrl(report, *configuration);
    CheckSettings(report, *configuration);
    if (client) {
      if (!CheckHomeserver(report, *client))
        report.Skip("login and room checks: they need the homeserver's password login");
      else if (bot.User.empty() || bot.Password.empty())
        report.Skip("login and room checks: they need user and password");
      else
        CheckAccount(report, *client, bot);
    } else {
      report.Skip("homeserver, login and room checks: they need a usable homeserver_url");
    }
  } else {
    report.Skip("homeserver, login and room checks: they need the configuration");
  }
  if (args.size() == 2) CheckSize(report, args[0], args[1]);
  return report.Finish();
}
