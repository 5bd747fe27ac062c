#include <cstddef>

#include "matrix-bot/matrix-bot.hpp"
#include "modules/config/config.hpp"
#include "platform/log/log.hpp"

int main(int argc, char** argv) {
  // The configuration is read before the command line is looked at, so a bad
  // file ends the process whatever the arguments are.
  config::LoadConfig();

  platform::log::Println(argc);
  if (argc == 3) matrixbot::SendMessage(argv[1], argv[2]);
  return 0;
}
