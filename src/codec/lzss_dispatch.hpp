// The processor paths of the codec, and the one place that picks them: the first call of
// lzss_paths() asks the C library what the processor offers and keeps the answer for the rest of
// the process. Every path gives the same bytes; only the instructions differ.
//
//   extension          function chosen                reached by
//   LZCNT and MOVBE    compress_lzcnt_movbe (coder)   the suite, on a processor with both
//   not both           compress_plain (coder)         both masked children of LzssOracleTest.
//                                                     PathsForNarrowerProcessors
//   AVX2               expand_runs_avx2 (expander)    the suite, on a processor with AVX2
//   SSSE3, no AVX2     expand_runs_ssse3 (expander)   the child masked -AVX2,-LZCNT
//   neither            expand_runs_plain (expander)   the child masked -AVX2,-SSSE3,-MOVBE
//
// A child's mask reaches the codec through GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,..., which the C
// library applies to what it reports; LzssOracleTest.ChildSeesTheMask proves in each child that
// processor_has() saw it. Without the C library's header (Windows, or off x86-64) the paths that
// the compiler's own query finds are taken (__builtin_cpu_supports, <cpuid.h>), and the masked
// children are skipped.
//
// The expander's paths do not all do the same work. Each takes a run of literals, eight at a time
// from bytes at fixed places; the AVX2 path takes two such rounds at once and also the match
// tokens between runs, so that a text of literals with a match now and then stays in it, while the
// SSSE3 and plain paths stop at the first match and leave it to the caller's token loop. They are
// kept as they were written: giving them the AVX2 path's loop changes their speed, which is to be
// measured first (build/lzss_bench --benchmark_filter=expand/lzss, run under
// GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 and -AVX2,-SSSE3), and no byte, since the oracle
// comparison in the masked children holds all three paths to the same output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornak::lzss_paths_detail {

// The coder, as lzss_compress is called.
using CompressFunction = std::uint32_t (*)(const std::uint8_t* source, std::uint16_t source_length,
                                           std::uint8_t* destination, std::uint32_t capacity,
                                           std::uint8_t* work_area);

// Where a run of literals ended.
struct RunEnd {
  std::uint32_t total;  // text bytes written, all told
  std::size_t bit;      // where in the stream the next token starts
};

// Takes the run of literals that starts at bit `bit` of the stream, writing its text at
// destination + total; returns where it stopped, which is where it started when it took nothing.
using RunsFunction = RunEnd (*)(const std::uint8_t* source, const std::uint8_t* end,
                                std::size_t bit, std::uint8_t* destination, std::uint32_t total,
                                std::uint32_t capacity);

std::uint32_t compress_plain(const std::uint8_t* source, std::uint16_t source_length,
                             std::uint8_t* destination, std::uint32_t capacity,
                             std::uint8_t* work_area);
RunEnd expand_runs_plain(const std::uint8_t* source, const std::uint8_t* end, std::size_t bit,
                         std::uint8_t* destination, std::uint32_t total, std::uint32_t capacity);
#if defined(__x86_64__)
std::uint32_t compress_lzcnt_movbe(const std::uint8_t* source, std::uint16_t source_length,
                                   std::uint8_t* destination, std::uint32_t capacity,
                                   std::uint8_t* work_area);
RunEnd expand_runs_ssse3(const std::uint8_t* source, const std::uint8_t* end, std::size_t bit,
                         std::uint8_t* destination, std::uint32_t total, std::uint32_t capacity);
RunEnd expand_runs_avx2(const std::uint8_t* source, const std::uint8_t* end, std::size_t bit,
                        std::uint8_t* destination, std::uint32_t total, std::uint32_t capacity);
#endif

// The extensions the table above asks about.
enum class Extension { narrow_shuffles, wide_shuffles, leading_zeros_and_swapped_loads };
bool processor_has(Extension kind);

// Whether processor_has() asks the C library, and so sees what GLIBC_TUNABLES hides.
bool processor_features_maskable();

struct Paths {
  CompressFunction compress;
  RunsFunction expand_runs;
};

// The paths of this process, chosen at the first call.
const Paths& lzss_paths();

}  // namespace vornak::lzss_paths_detail
