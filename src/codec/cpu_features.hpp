// What the processor offers, as the C library has found it (and as GLIBC_TUNABLES may narrow it):
// CPU_FEATURE_ACTIVE(AVX2) and its like, where the C library has the header.
#pragma once

#if __has_include(<sys/platform/x86.h>)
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
#endif
