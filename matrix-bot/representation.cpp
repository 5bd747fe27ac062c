#include "matrix-bot/matrix-bot.hpp"

namespace matrixbot {

// An empty field contributes nothing, but the spaces around it stay.
void AppendLogValue(std::string& out, const Representation& entity) {
  out += '{';
  for (const std::string* field : {&entity.Hour, &entity.Class, &entity.Representative, &entity.Teacher,
                                   &entity.Subject, &entity.Room, &entity.Note}) {
    if (field != &entity.Hour) out += ' ';
    out += *field;
  }
  out += '}';
}

}  // namespace matrixbot
