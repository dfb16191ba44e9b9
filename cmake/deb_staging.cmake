# Run by CPack on the staged tree before it makes a Debian package: the documentation takes the
# names and forms that Debian's policy gives it (manual pages compressed with gzip -9n, the
# licence as the package's copyright file). Other generators get the tree as
# cmake --install makes it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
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

file(GLOB pages "${root}/share/man/man1/*.1" "${root}/share/man/man5/*.5")
foreach(page IN LISTS pages)
  compress("${page}")
endforeach()
file(RENAME "${doc}/LICENSE" "${doc}/copyright")
