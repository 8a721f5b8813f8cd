# SPDX-License-Identifier: MIT
# cmake -DCOMPILER=<c++> -DMODE=warnings|cxx14 -DHAVE_FMT=<bool> -DSOURCE_INCLUDE=<dir>
#       -DBUILD_INCLUDE=<dir> -P check_headers.cmake
# Compiles each public header as the only include of an empty translation unit (-include, so the
# header is not the main file and is judged as a client sees it) and fails on the first header
# whose diagnostics are not the expected ones.
file(GLOB_RECURSE headers RELATIVE ${SOURCE_INCLUDE} ${SOURCE_INCLUDE}/torva/*.h)
list(SORT headers)
set(common -fsyntax-only -I${SOURCE_INCLUDE} -I${BUILD_INCLUDE} -x c++ /dev/null)
set(failures 0)
foreach(header ${headers})
  if(header STREQUAL "torva/fmt.h" AND NOT HAVE_FMT)
    continue()
  endif()
  if(MODE STREQUAL "warnings")
    execute_process(COMMAND ${COMPILER} -std=c++17 -Wall -Wextra -Wpedantic -Wconversion
      -Wsign-conversion -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Werror -include ${header}
      ${common} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
      message("${header}: not clean under the strict warnings:\n${out}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    execute_process(COMMAND ${COMPILER} -std=c++14 -include ${header} ${common}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    # One diagnostic line (error, warning or note), and it is ours; "In file included from" lines
    # and the quoted source line around it are context, not diagnostics.
    string(REGEX MATCHALL "(error|warning|note|fatal error):[^\n]*" diagnostics "${out}")
    list(LENGTH diagnostics count)
    if(rc EQUAL 0 OR NOT count EQUAL 1 OR NOT out MATCHES "TORVA needs C\\+\\+17 or later")
      message("${header}: C++14 should give exactly the one C++17 message, got:\n${out}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
list(LENGTH headers total)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${total} headers failed (${MODE}, ${COMPILER})")
endif()
message("${total} headers checked (${MODE}, ${COMPILER})")
