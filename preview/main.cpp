// quorvel-preview [--html | --json] TODAY NEXTDAY
//
// Runs the bot's decoding, composition and content building on the two plan
// arguments and prints the result instead of sending it. Contacts nothing and
// reads no configuration.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "matrix-bot/matrix-bot.hpp"
#include "matrix-client/content.hpp"

namespace {

constexpr std::string_view kUsage = "usage: quorvel-preview [--html | --json] TODAY NEXTDAY\n";

enum class Output { Text, Html, Json };

void WriteStderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// A failure is printed as its text alone: the bot logs the same text behind its time stamp.
[[noreturn]] void Fail(std::string_view text) {
  WriteStderr(text);
  WriteStderr("\n");
  std::exit(1);
}

[[noreturn]] void Usage() {
  WriteStderr(kUsage);
  std::exit(2);
}

std::vector<matrixbot::Representation> Decode(std::string_view argument) {
  auto decoded = matrixbot::DecodePlanArgument(argument);
  if (!decoded) Fail(decoded.error().text);
  return std::move(*decoded);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);

  // Two arguments are always the two plans, as for the bot, whatever they look like;
  // the output option can only come in front of them.
  Output output = Output::Text;
  if (args.size() == 3) {
    if (args[0] == "--html")
      output = Output::Html;
    else if (args[0] == "--json")
      output = Output::Json;
    else
      Usage();
    args.erase(args.begin());
  }
  if (args.size() != 2) Usage();

  // Today first: a malformed today stops before the next day is looked at, as in the bot.
  const auto todayRepresentation = Decode(args[0]);
  const auto nextDayRepresentation = Decode(args[1]);

  // With nothing to announce the bot sends nothing, so there is nothing to show.
  if (todayRepresentation.empty() && nextDayRepresentation.empty()) return 0;

  const std::string msg = matrixbot::ComposeAnnouncement(todayRepresentation, nextDayRepresentation);
  const matrixclient::MessageContent botmsg = matrixclient::BuildMessageContent(msg);

  std::string out;
  switch (output) {
    case Output::Text: out = botmsg.Body + '\n'; break;
    case Output::Html: out = botmsg.FormattedBody + '\n'; break;
    case Output::Json:
      out = matrixclient::ContentJson(botmsg);  // the request body byte for byte, no newline
      break;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // A preview cut short by a full disk or a closed pipe must not end with status 0.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail("failed to write standard output");
  return 0;
}
