#include "matrix-bot/matrix-bot.hpp"

#include "matrix-bot/login-request.hpp"
#include "matrix-client/client.hpp"
#include "matrix-client/content.hpp"
#include "matrix-client/secrets.hpp"
#include "modules/config/config.hpp"
#include "platform/log/log.hpp"

namespace matrixbot {

namespace {

std::vector<Representation> DecodeOrDie(std::string_view argument) {
  auto decoded = DecodePlanArgument(argument);
  if (!decoded) platform::log::Fatal(decoded.error());
  return std::move(*decoded);
}

}  // namespace

void SendMessage(std::string_view today, std::string_view nextDay) {
  using platform::log::Fatal;
  using platform::log::Println;

  const config::Config cfg = config::Cfg;

  auto client = matrixclient::NewClient(cfg.Bot.HomeserverUrl, "", "");
  if (!client) Fatal(client.error());

  // A server may echo what it was sent in its error text: that text is logged without it.
  matrixclient::Secrets secrets = matrixclient::Secrets::OfRun(cfg.Bot.Password, cfg.Bot.HomeserverUrl);
  const auto hidden = [&](const platform::Error& error) { return platform::Error{secrets.Hide(error.text)}; };

  if (auto answer = matrixclient::Login(*client, BotLoginRequest(cfg.Bot)); !answer) Fatal(hidden(answer.error()));
  secrets.Add(client->AccessToken);

  Println(today);
  const std::vector<Representation> todayRepresentation = DecodeOrDie(today);
  // Today's records are logged only when there is a plan for today.
  if (!IsNoPlanMarker(today)) Println(todayRepresentation);
  const std::vector<Representation> nextDayRepresentation = DecodeOrDie(nextDay);
  Println(nextDayRepresentation, todayRepresentation);

  if (todayRepresentation.empty() && nextDayRepresentation.empty()) return;

  const std::string msg = ComposeAnnouncement(todayRepresentation, nextDayRepresentation);
  // The content goes straight into its JSON: the largest messages are held once.
  std::string botmsg = matrixclient::MessageContentJson(msg);
  if (auto sent = matrixclient::SendMessageEvent(*client, cfg.Bot.RoomId, "m.room.message", std::move(botmsg)); !sent)
    Fatal(hidden(sent.error()));
}

}  // namespace matrixbot
