// Reading a journal that a killed run left: every line parsed, every done line paired with its
// intent. The sizes are journals of killed runs of 4,477, 12,412 and 27,955 postings (an intent and
// a done line each, the last intent without its done line). The cost must grow with the journal,
// not with its square: compare the three rows' time per line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/posting_journal.hpp"

namespace {

std::string journal_of(int lines) {
  std::string text;
  for (int posting = 0; 2 * posting < lines; ++posting) {
    vornak::JournalEntry entry;
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a one-letter literal
    // put before a temporary string.
    const std::string number = std::to_string(1000000 + posting);
    entry.tic_name = 'T';
    entry.tic_name += number;
    entry.tic_name += ".TIC";
    entry.announced_name = 'F';
    entry.announced_name += number;
    entry.announced_name += ".ZIP";
    entry.subject = entry.tic_name;
    entry.conference = 1;
    entry.identity.kind = vornak::platform::EntryKind::regular;
    entry.identity.device = 2049;
    entry.identity.inode = 4000000 + static_cast<std::uint64_t>(posting);
    entry.identity.size = 300 + posting % 500;
    entry.identity.modified_ns = 1766650000123456789 + posting;
    entry.crc = 0x9E3779B9U * static_cast<std::uint32_t>(posting);
    entry.block = vornak::StoredBlock{200, 0x12345678};
    text += vornak::intent_line(entry);
    if (2 * posting + 1 < lines) {
      entry.message_number = static_cast<std::uint32_t>(posting) + 1;
      text += vornak::done_line(entry);
    }
  }
  return text;
}

void BM_ReadJournal(benchmark::State& state) {
  const auto lines = static_cast<int>(state.range(0));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vornak-bench-" + std::to_string(lines));
  {
    const std::string text = journal_of(lines);
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
      state.SkipWithError("cannot write the journal");
      return;
    }
    std::fclose(file);
  }
  std::size_t entries = 0;
  for (auto _ : state) {
    vornak::PostingJournal journal;
    if (!journal.open(path.string(), {}, vornak::PostingJournal::Use::reading).ok()) {
      state.SkipWithError("cannot read the journal");
      break;
    }
    entries = journal.left_by_earlier_runs().size();
    benchmark::DoNotOptimize(entries);
  }
  std::filesystem::remove(path);
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(state.iterations() * lines);
}

BENCHMARK(BM_ReadJournal)->Arg(8954)->Arg(24824)->Arg(55909)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
