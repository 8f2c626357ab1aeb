# GoogleTest and bw_add_gtest, for both test builds: the x86-64 Windows build
# run under wine64 and the native sanitizer build of the portable core, so
# that a test folder's CMakeLists.txt serves either.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# bw_add_gtest(name SOURCES ... [LIBS ...] [LOCKS ...] [TIMEOUT s])
# LOCKS names shared things of the Wine prefix that tests of this program use
# (default_pipe, registry_ports, config_files): CTest never runs two programs
# with the same lock at once. The native build has no prefix and ignores them.
function(bw_add_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LOCKS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${BW_WARNINGS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${A_TIMEOUT})
  if(A_LOCKS AND WIN32)
    # RESOURCE_LOCK is a list, and PROPERTIES cannot carry one (a joined
    # "a,b" would be a single lock of that name). Set it on the discovered
    # tests once CTest has read them.
    set(lock_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake)
    file(WRITE ${lock_file}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_LOCK \"${A_LOCKS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lock_file})
  endif()
endfunction()
