// TStringList: sorting a million lines (the goal is well under a second), adding to a sorted list
// and finding in it.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/classes/string_list.h"

namespace {

// The fixed seed yields the same lines on every run with one standard library, so timings stay
// comparable. Both bounds are inclusive: 4 to 24 characters, and index 0 to 51 for the 52 letters.
std::vector<brn::ScriptString> RandomLines(std::size_t n) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> length(4, 24), letter(0, 51);
  const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<brn::ScriptString> lines;
  lines.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string s(static_cast<std::size_t>(length(rng)), ' ');
    for (char& c : s) c = letters[letter(rng)];
    lines.emplace_back(s);
  }
  return lines;
}

void BM_SortLines(benchmark::State& state) {
  const auto lines = RandomLines(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Each pass needs a fresh unsorted list, and filling it is kept out of the time. The list is
    // destroyed after timing resumes, so freeing its lines is counted along with the sort.
    state.PauseTiming();
    brn::TStringList list;
    list.BeginUpdate();
    for (const auto& s : lines) list.Add(s);
    list.EndUpdate();
    state.ResumeTiming();
    list.Sort();
    benchmark::DoNotOptimize(list.Get(0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortLines)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AddSortedAndFind(benchmark::State& state) {
  const auto lines = RandomLines(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    brn::TStringList list;
    // Sorting is switched on while the list is empty, so the cost of keeping order falls on each
    // Add.
    list.SetSorted(true);
    // Random lines may repeat; accepting duplicates keeps them all in the list.
    list.SetDuplicates(brn::dupAccept);
    for (const auto& s : lines) list.Add(s);
    std::int32_t index = 0, found = 0;
    for (const auto& s : lines) found += list.Find(s.view(), index);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddSortedAndFind)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
