#include "codec/lzss_dispatch.hpp"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#define VORNAK_HAS_CPU_FEATURES 1
// The C library's header spells its return type _Bool, which only C and GCC's C++ know.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#else
#define VORNAK_HAS_CPU_FEATURES 0
#if defined(__x86_64__) && __has_include(<cpuid.h>)
// The compiler's own CPU query (mingw-w64 on Windows, a C library without the header).
#include <cpuid.h>
#define VORNAK_HAS_CPUID 1
#endif
#endif

namespace vornak::lzss_paths_detail {

// Asks the C library where it can, so that its tunables (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2)
// also switch these paths off; tests use that to reach each of them on one machine.
bool processor_has([[maybe_unused]] Extension kind) {
#if VORNAK_HAS_CPU_FEATURES
  switch (kind) {
    case Extension::narrow_shuffles:
      return CPU_FEATURE_ACTIVE(SSSE3);
    case Extension::wide_shuffles:
      return CPU_FEATURE_ACTIVE(AVX2);
    case Extension::leading_zeros_and_swapped_loads:
      return CPU_FEATURE_ACTIVE(LZCNT) && CPU_FEATURE_ACTIVE(MOVBE);
  }
#elif defined(__x86_64__)
  switch (kind) {
    case Extension::narrow_shuffles:
      return __builtin_cpu_supports("ssse3");
    case Extension::wide_shuffles:
      return __builtin_cpu_supports("avx2");
    case Extension::leading_zeros_and_swapped_loads: {
#if defined(VORNAK_HAS_CPUID)
      // LZCNT is bit 5 of ECX in leaf 0x80000001 (ABM), MOVBE bit 22 of ECX in leaf 1.
      unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
      if (!__get_cpuid(0x80000001U, &eax, &ebx, &ecx, &edx) || (ecx & (1U << 5)) == 0) return false;
      return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (1U << 22)) != 0;
#else
      return false;  // not every compiler can ask for these; the coder's plain form serves
#endif
    }
  }
#endif
  return false;
}

bool processor_features_maskable() {
  return VORNAK_HAS_CPU_FEATURES != 0;
}

namespace {

Paths choose_paths() {
  Paths paths{compress_plain, expand_runs_plain};
#if defined(__x86_64__)
  if (processor_has(Extension::leading_zeros_and_swapped_loads))
    paths.compress = compress_lzcnt_movbe;
  if (processor_has(Extension::wide_shuffles))
    paths.expand_runs = expand_runs_avx2;
  else if (processor_has(Extension::narrow_shuffles))
    paths.expand_runs = expand_runs_ssse3;
#endif
  return paths;
}

}  // namespace

const Paths& lzss_paths() {
  static const Paths paths = choose_paths();
  return paths;
}

}  // namespace vornak::lzss_paths_detail
