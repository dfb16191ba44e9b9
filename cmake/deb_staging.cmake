# Run by CPack on the staged tree before it makes a Debian package (CPACK_PRE_BUILD_SCRIPTS: after
# the install into the staging directory and its strip, before dpkg-shlibdeps and the archive).
# It first makes sure the tools that fill in the package's dependencies are there, then gives
# the tree what Debian's policy asks of a package:
# - the manual pages compressed with gzip -9n (policy 12.1);
# - the licence as the package's copyright file, uncompressed (12.5);
# - the project's changelog as a native package's Debian changelog, changelog.gz (12.7);
# - every other file of the documentation over 4 kB compressed with gzip -9n, as dh_compress
#   does (12.3): README.md becomes README.md.gz;
# - the binaries without the compilers' .comment section (lintian's binary-has-unneeded-section).
# Other generators get the tree as cmake --install makes it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# CPack's DEB generator finds the dependencies with dpkg-shlibdeps, among the files that `file`
# calls ELF. Without `file` it stops with a message that does not say what to install; without
# dpkg-shlibdeps it makes a package with an empty Depends field and succeeds. Both stop here.
# (A file that may not be executed is not the program: CMP0109.)
cmake_policy(SET CMP0109 NEW)
if(CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  find_program(VORNAK_FILE_PROGRAM file)
  find_program(VORNAK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  set(missing)
  if(NOT VORNAK_FILE_PROGRAM)
    list(APPEND missing "the file program (Debian's package file)")
  endif()
  if(NOT VORNAK_DPKG_SHLIBDEPS)
    list(APPEND missing "dpkg-shlibdeps (Debian's package dpkg-dev)")
  endif()
  if(missing)
    list(JOIN missing " and " missing)
    message(FATAL_ERROR "cpack -G DEB needs ${missing} to find the package's dependencies; "
                        "scripts/install-deps --package installs them")
  endif()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

find_program(GZIP gzip REQUIRED)
function(compress file)
  execute_process(COMMAND "${GZIP}" -9 -n -f "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${status}")
  endif()
endfunction()

# The .comment section holds only the compilers' version strings. (strip leaves it.)
set(objcopy "${CPACK_VORNAK_OBJCOPY}")
if(NOT objcopy)
  find_program(objcopy objcopy REQUIRED)
endif()
file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${objcopy}" --remove-section=.comment "${program}"
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${objcopy} --remove-section=.comment ${program} failed: ${error}")
  endif()
endforeach()

file(GLOB pages "${root}/share/man/man1/*.1" "${root}/share/man/man5/*.5")
foreach(page IN LISTS pages)
  compress("${page}")
endforeach()

file(RENAME "${doc}/LICENSE" "${doc}/copyright")

# The changelog's newest entry must be the version packaged: a new version without an entry of
# its own would ship the old entry's text as its changelog.
file(STRINGS "${CPACK_VORNAK_CHANGELOG}" top LIMIT_COUNT 1)
if(NOT top MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CPACK_VORNAK_CHANGELOG}: the first line is not the heading of an entry "
                      "for ${CPACK_PACKAGE_NAME}: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "${CPACK_VORNAK_CHANGELOG}: the newest entry is for ${CMAKE_MATCH_1}, the "
                      "package is ${CPACK_PACKAGE_VERSION}: add an entry for it")
endif()
file(COPY_FILE "${CPACK_VORNAK_CHANGELOG}" "${doc}/changelog")

# Policy 12.3: what is over 4 kB, and every changelog, compressed; the copyright file never.
file(GLOB_RECURSE docs LIST_DIRECTORIES false "${doc}/*")
foreach(file IN LISTS docs)
  get_filename_component(name "${file}" NAME)
  file(SIZE "${file}" size)
  if(name STREQUAL "copyright" OR name MATCHES "\\.gz$")
    continue()
  endif()
  if(size GREATER 4096 OR name MATCHES "^(changelog|NEWS)")
    compress("${file}")
  endif()
endforeach()
