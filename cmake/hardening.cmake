# Debian's hardening, applied by the project itself to every build type, the presets' and a
# packager's alike: the stack protector, fortified libc calls, control-flow protection, a
# position-independent executable and read-only relocations bound at start-up. Bookworm's
# dpkg-buildflags leaves out -z now and -fcf-protection, and a plain cmake build gets none of it,
# so none of it is left to the caller's flags. Only the optimisation level stays the build
# type's (or the caller's CXXFLAGS').
#
# Everything here is carried by the interface target vornak_hardening, which each of the project's
# targets links (vornak_build_options in the top-level CMakeLists.txt); nothing is set for the
# directory or for CMake at large.

option(VORNAK_HARDEN
  "Build with the stack protector, _FORTIFY_SOURCE=2, -fcf-protection, PIE, -z relro,-z now" ON)

add_library(vornak_hardening INTERFACE)

# Not for Windows (mingw-w64): RELRO, BIND_NOW and PIE are ELF's; PE's ASLR and DEP are the port's.
if(NOT VORNAK_HARDEN OR WIN32)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  # The programs are position-independent executables (-pie). The project's libraries are static
  # and linked only into its own executables, so all of its code is compiled as an executable's
  # is (-fPIE), not as for a shared object (-fPIC, which CMake's POSITION_INDEPENDENT_CODE gives a
  # library, and under which GCC may neither inline nor bind locally a function that another
  # object could interpose).
  target_compile_options(vornak_hardening INTERFACE -fPIE)
  target_link_options(vornak_hardening INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)
else()
  message(WARNING "VORNAK_HARDEN: the compiler cannot link a position-independent executable: "
                  "${pie_output}")
endif()

# Each flag only where the compiler and linker take it (-fcf-protection is x86's; other
# processors have their own or none), so a packager on another architecture still builds.
function(vornak_harden_compile flag var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    target_compile_options(vornak_hardening INTERFACE ${flag})
  else()
    message(STATUS "VORNAK_HARDEN: ${flag} is not supported here, left out")
  endif()
endfunction()
vornak_harden_compile(-fstack-protector-strong VORNAK_HAVE_STACK_PROTECTOR_STRONG)
vornak_harden_compile(-fcf-protection VORNAK_HAVE_CF_PROTECTION)

check_linker_flag(CXX "LINKER:-z,relro,-z,now" VORNAK_HAVE_RELRO_NOW)
if(VORNAK_HAVE_RELRO_NOW)
  target_link_options(vornak_hardening INTERFACE "LINKER:-z,relro,-z,now")
else()
  message(STATUS "VORNAK_HARDEN: the linker takes no -z relro,-z now, left out")
endif()

# _FORTIFY_SOURCE works only where the compiler optimises; without optimisation glibc's
# features.h warns about it, and -Werror makes that an error. So it is defined for the build
# types whose flags (the caller's CXXFLAGS, then the build type's) end on an -O other than -O0.
# A caller's flags that already define or undefine it (dpkg-buildflags' CPPFLAGS, which a Debian
# build adds to CXXFLAGS) are left alone: defining it again would be a redefinition warning, and
# their level is the packager's choice. Under the sanitizers it is left out too: AddressSanitizer
# does not support the fortified functions (it misses errors in them, or reports false ones), and
# the fuzz build's programs are only there for the fuzzers.
function(vornak_optimises flags out)
  separate_arguments(words UNIX_COMMAND "${flags}")
  set(optimised FALSE)
  foreach(word IN LISTS words)
    if(word MATCHES "^-O(.*)$")
      if(CMAKE_MATCH_1 STREQUAL "0")
        set(optimised FALSE)
      else()
        set(optimised TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${optimised} PARENT_SCOPE)
endfunction()

if(VORNAK_SANITIZE OR VORNAK_BUILD_FUZZ)
  message(STATUS "VORNAK_HARDEN: no _FORTIFY_SOURCE under the sanitizers")
  return()
endif()

# Whether a build type's flags (the caller's CXXFLAGS, then the build type's own) ask for
# _FORTIFY_SOURCE from here; an empty build type has the caller's flags alone.
function(vornak_fortifies config out)
  set(flags "${CMAKE_CXX_FLAGS}")
  set(shown "no build type")
  if(NOT config STREQUAL "")
    string(TOUPPER "${config}" upper)
    string(APPEND flags " ${CMAKE_CXX_FLAGS_${upper}}")
    set(shown "${config}")
  endif()
  set(${out} FALSE PARENT_SCOPE)
  if(flags MATCHES "(^| )-[DU] *_FORTIFY_SOURCE")
    message(STATUS "VORNAK_HARDEN: _FORTIFY_SOURCE as the build flags give it (${shown})")
    return()
  endif()
  vornak_optimises("${flags}" optimised)
  if(optimised)
    set(${out} TRUE PARENT_SCOPE)
  else()
    message(STATUS "VORNAK_HARDEN: no _FORTIFY_SOURCE without optimisation (${shown})")
  endif()
endfunction()

get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(multi_config)
  set(fortified)
  foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
    vornak_fortifies("${config}" fortifies)
    if(fortifies)
      list(APPEND fortified "${config}")
    endif()
  endforeach()
  if(fortified)
    list(JOIN fortified "," fortified)
    target_compile_definitions(vornak_hardening INTERFACE
      $<$<CONFIG:${fortified}>:_FORTIFY_SOURCE=2>)
  endif()
else()
  vornak_fortifies("${CMAKE_BUILD_TYPE}" fortifies)
  if(fortifies)
    target_compile_definitions(vornak_hardening INTERFACE _FORTIFY_SOURCE=2)
  endif()
endif()
