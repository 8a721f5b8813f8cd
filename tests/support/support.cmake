# SPDX-License-Identifier: MIT
# torva_add_load_test(<name> <source>): torva_test_<name>_load opens the shared library with dlopen, as a
# client's loader would, and is CTest entry <name>_load. It links GoogleTest and the loader only,
# never the library; support/loaded_library.h gets the library's file as TORVA_LIBRARY_FILE.
# Nothing is added in a static build, which has no shared object to open.
function(torva_add_load_test name source)
  if(NOT BUILD_SHARED_LIBS)
    return()
  endif()
  add_executable(torva_test_${name}_load ${source})
  target_link_libraries(torva_test_${name}_load PRIVATE GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
  target_include_directories(torva_test_${name}_load PRIVATE ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(torva_test_${name}_load PRIVATE TORVA_LIBRARY_FILE="$<TARGET_FILE:torva>")
  add_dependencies(torva_test_${name}_load torva)
  add_test(NAME ${name}_load COMMAND torva_test_${name}_load)
endfunction()
