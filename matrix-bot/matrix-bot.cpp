#include "matrix-bot/matrix-bot.hpp"

#include "matrix-bot/login-request.hpp"
#include "matrix-client/client.hpp"
#include "matrix-client/content.hpp"
#include "matrix-client/logout.hpp"
#include "matrix-client/secrets.hpp"
#include "modules/config/config.hpp"
#include "platform/log/log.hpp"

namespace matrixbot {

namespace {

// Everything between the login and the logout: the plans logged and decoded, then the
// announcement sent unless both days are empty.
platform::Result<void> Announce(matrixclient::Client& client, const std::string& roomId, std::string_view today,
                                std::string_view nextDay) {
  using platform::log::Println;

  Println(today);
  const auto todayRepresentation = DecodePlanArgument(today);
  if (!todayRepresentation) return std::unexpected(todayRepresentation.error());
  // Today's records are logged only when there is a plan for today.
  if (!IsNoPlanMarker(today)) Println(*todayRepresentation);
  const auto nextDayRepresentation = DecodePlanArgument(nextDay);
  if (!nextDayRepresentation) return std::unexpected(nextDayRepresentation.error());
  Println(*nextDayRepresentation, *todayRepresentation);

  if (todayRepresentation->empty() && nextDayRepresentation->empty()) return {};

  const std::string msg = ComposeAnnouncement(*todayRepresentation, *nextDayRepresentation);
  // The content goes straight into its JSON: the largest messages are held once.
  std::string botmsg = matrixclient::MessageContentJson(msg);
  if (auto sent = matrixclient::SendMessageEvent(client, roomId, "m.room.message", std::move(botmsg)); !sent)
    return std::unexpected(std::move(sent.error()));
  return {};
}

}  // namespace

void SendMessage(std::string_view today, std::string_view nextDay) {
  using platform::log::Fatal;

  const config::Config cfg = config::Cfg;

  auto client = matrixclient::NewClient(cfg.Bot.HomeserverUrl, "", "");
  if (!client) Fatal(client.error());

  // A server may echo what it was sent in its error text: that text is logged without it.
  matrixclient::Secrets secrets = matrixclient::Secrets::OfRun(cfg.Bot.Password, cfg.Bot.HomeserverUrl);
  const auto hidden = [&](const platform::Error& error) { return platform::Error{secrets.Hide(error.text)}; };

  // A refused login leaves no session, so nothing to log out of.
  if (auto answer = matrixclient::Login(*client, BotLoginRequest(cfg.Bot)); !answer) Fatal(hidden(answer.error()));
  secrets.Add(client->AccessToken);

  const platform::Result<void> announced = Announce(*client, cfg.Bot.RoomId, today, nextDay);
  // A failure's line goes out before the logout, so that it is on record at once even when the
  // logout takes its whole limit or the process is stopped meanwhile; the logout writes nothing,
  // so the line stays the last.
  if (!announced) platform::log::Println(hidden(announced.error()));
  // Its outcome changes nothing of the run's: a session left behind is for the setup check to find.
  (void)matrixclient::Logout(*client);
  if (!announced) platform::log::ExitFailure();
}

}  // namespace matrixbot
