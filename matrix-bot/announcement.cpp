/*
 * Joins the records of both days into one HTML text: a heading for each day that has records, then
 * one block of labelled lines per record. Two empty lists give an empty string.
 */
#include "matrix-bot/matrix-bot.hpp"

namespace matrixbot {

namespace {

// Each block starts and ends with "<br>", so two blocks in a row have an empty line between them.
void AppendEntryBlock(std::string& msg, const Representation& entity) {
  const std::pair<std::string_view, const std::string*> lines[] = {
      {"<br>Stunde: <b>", &entity.Hour},
      {"<br>Klasse: <b>", &entity.Class},
      {"<br>Vertreter: <b>", &entity.Representative},
      {"<br>Lehrer: <b>", &entity.Teacher},
      {"<br>Fach: <b>", &entity.Subject},
      {"<br>Raum: <b>", &entity.Room},
      {"<br>Hinweis: <b>", &entity.Note},
  };
  for (const auto& [label, value] : lines) {
    msg += label;
    msg += *value;  // values go in byte for byte: no escaping, no trimming
    msg += "</b>";
  }
  msg += "<br>";
}

}  // namespace

std::string ComposeAnnouncement(const std::vector<Representation>& todayRepresentation,
                                const std::vector<Representation>& nextDayRepresentation) {
  std::string msg;
  if (!todayRepresentation.empty()) {
    msg += "<b>Vertretung - Heute</b>";
    for (const auto& entity : todayRepresentation) AppendEntryBlock(msg, entity);
  }
  // The heading's leading "<br>" follows the one that ends today's last block, leaving an empty
  // line.
  if (!nextDayRepresentation.empty()) {
    msg +=
        "<br><b>Vertretung - N\xc3\xa4"
        "chster Tag</b>";
    for (const auto& entity : nextDayRepresentation) AppendEntryBlock(msg, entity);
  }
  return msg;
}

}  // namespace matrixbot
