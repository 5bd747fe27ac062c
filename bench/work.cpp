// One pass of the bot's own work over two plan arguments of N entries each ("max": the largest
// the command line carries), for counting instructions with callgrind (see bench/instructions).

#include <cstdio>
#include <string>

#include "bench/plans.hpp"
#include "matrix-bot/matrix-bot.hpp"
#include "matrix-client/content.hpp"

// Kept out of line so that callgrind can count exactly this.
[[gnu::noinline]] std::size_t PlanWork(const std::string& today, const std::string& nextDay) {
  const auto todayRepresentation = matrixbot::Base64DecodeAndUnmarshal(today);
  const auto nextDayRepresentation = matrixbot::Base64DecodeAndUnmarshal(nextDay);
  if (!todayRepresentation || !nextDayRepresentation) return 0;
  const std::string msg = matrixbot::ComposeAnnouncement(*todayRepresentation, *nextDayRepresentation);
  return matrixclient::MessageContentJson(msg).size();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plan-work ENTRIES|max\n");
    return 2;
  }
  const std::string arg = argv[1];
  const int entries = arg == "max" ? bench::MaxEntries() : std::stoi(arg);
  const std::string plan = bench::PlanArgument(entries);
  const std::size_t bytes = PlanWork(plan, plan);
  std::printf("%d %zu %zu\n", entries, plan.size(), bytes);
  return bytes > 0 ? 0 : 1;
}
