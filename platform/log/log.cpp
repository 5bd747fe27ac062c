#include "platform/log/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace platform::log {

std::string Prefix(long long unixSeconds) {
  // TZ is read once; localtime_r alone does not promise to look at it.
  static const bool tzReady = (tzset(), true);
  (void)tzReady;
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) tm = std::tm{};
  char buf[64];
  // The prefix has no fractions of a second, no zone and no level word.
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void WriteLine(std::string_view body) {
  std::string line = Prefix(static_cast<long long>(std::time(nullptr)));
  line += body;
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing standard error
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void FatalLine(std::string_view body) {
  WriteLine(body);
  ExitFailure();
}

void ExitFailure() { std::_Exit(1); }

}  // namespace platform::log
