// Micro-benchmarks of the bot's own work on a plan: decoding, composition, HTML-to-text,
// writing the content. Sizes: 1, 100 and 1000 entries per argument, and the largest argument
// the command line carries.

#include <benchmark/benchmark.h>

#include "bench/plans.hpp"
#include "matrix-bot/matrix-bot.hpp"
#include "matrix-client/content.hpp"
#include "matrix-client/html-to-text.hpp"

namespace {

// Relies on PlanArgument yielding an argument that decodes, as the result is dereferenced without
// a test.
std::vector<matrixbot::Representation> Decoded(int entries) {
  return *matrixbot::Base64DecodeAndUnmarshal(bench::PlanArgument(entries));
}

// Passes one plan as both days, so the HTML covers twice the given number of entries. The
// benchmarks below build it before their timed loops, which keeps decoding and composition out of
// their figures.
std::string Announcement(int entries) {
  const auto plan = Decoded(entries);
  return matrixbot::ComposeAnnouncement(plan, plan);
}

// Each Arg becomes state.range(0) of a benchmark. The list is built while the BENCHMARK statics
// are initialized, so MaxEntries runs before main.
void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("entries")->Arg(1)->Arg(100)->Arg(1000)->Arg(bench::MaxEntries())->Unit(benchmark::kMicrosecond);
}

void Decode(benchmark::State& state) {
  const std::string argument = bench::PlanArgument(static_cast<int>(state.range(0)));
  // DoNotOptimize keeps the result alive; without it the compiler could drop work whose outcome
  // nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(matrixbot::Base64DecodeAndUnmarshal(argument));
  // Counts the bytes of the base64 text, not of the JSON inside it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * argument.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Decode)->Apply(Sizes);

// Both days with the same entries, as a full announcement has them.
void Compose(benchmark::State& state) {
  const auto plan = Decoded(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(matrixbot::ComposeAnnouncement(plan, plan));
  // Doubled because the plan stands for both days: 100 entries count as 200 items per iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(Compose)->Apply(Sizes);

void HtmlToText(benchmark::State& state) {
  const std::string html = Announcement(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(matrixclient::HtmlToText(html));
  // The throughput is measured on the HTML read, not on the text produced.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(HtmlToText)->Apply(Sizes);

void ContentWriting(benchmark::State& state) {
  const std::string html = Announcement(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(matrixclient::MessageContentJson(html));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(ContentWriting)->Apply(Sizes);

}  // namespace
