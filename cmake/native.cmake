# Native clang build of the client's portable core (client/core: wire
# layouts, framing, bounded text, records and queues, configuration rules) and
# of halyard-peer's core (bw_peer_core: message decoding and framing, replies,
# script, options, log lines) for sanitizers and fuzzing. Nothing there
# includes windows.h; the Windows parts are built by the cross toolchains only.
set(BW_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

add_subdirectory(${PROJECT_SOURCE_DIR}/client/core ${CMAKE_BINARY_DIR}/client/core)
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/halyard-peer ${CMAKE_BINARY_DIR}/tools/halyard-peer)

if(NOT BW_BUILD_TESTS)
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The native test build needs clang (libFuzzer): use the 'native' preset")
endif()

enable_testing()

# Everything that links the core runs under AddressSanitizer and UBSan.
foreach(core bw_client_core bw_peer_core)
  target_compile_options(${core} PUBLIC ${BW_SANITIZE})
  target_link_options(${core} PUBLIC ${BW_SANITIZE})
endforeach()

# GoogleTest, built natively, and the same bw_add_gtest as the Windows test
# build, so test folders are shared.
include(${PROJECT_SOURCE_DIR}/cmake/gtest.cmake)

# The test folders whose tests need nothing but the portable core.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/core ${CMAKE_BINARY_DIR}/tests/core)
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/config ${CMAKE_BINARY_DIR}/tests/config)

# libFuzzer target: the core again, with coverage instrumentation for the fuzzer.
# Optimized whatever the build type: at -O0 the harnesses' and the core's
# small accessors stay calls, each with its own coverage callbacks, and a run
# costs several times as much.
set(BW_FUZZ_OPTIMIZE -O2 -g)
set(BW_FUZZ_SANITIZE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer ${BW_FUZZ_OPTIMIZE})
get_target_property(bw_core_sources bw_client_core SOURCES)
list(TRANSFORM bw_core_sources PREPEND ${PROJECT_SOURCE_DIR}/client/core/)
add_library(bw_client_core_fuzz STATIC ${bw_core_sources})
target_include_directories(bw_client_core_fuzz PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(bw_client_core_fuzz PRIVATE ${BW_WARNINGS} ${BW_FUZZ_SANITIZE})

add_executable(framing_fuzzer ${PROJECT_SOURCE_DIR}/fuzz/framing_fuzzer.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/framing_scenario.cpp ${PROJECT_SOURCE_DIR}/fuzz/asan_options.cpp)
target_link_libraries(framing_fuzzer PRIVATE bw_client_core_fuzz)
target_compile_options(framing_fuzzer PRIVATE ${BW_WARNINGS}
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
  ${BW_FUZZ_OPTIMIZE})
target_link_options(framing_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
set_target_properties(framing_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# A short fuzzing run as a test: a fresh corpus seeded at run time in the build dir.
add_test(NAME framing_fuzz_smoke
  COMMAND ${CMAKE_COMMAND}
    -DFUZZER=$<TARGET_FILE:framing_fuzzer>
    -DCORPUS=${CMAKE_BINARY_DIR}/fuzz/framing_corpus
    -DSECONDS=30
    -DFRESH=ON
    -P ${PROJECT_SOURCE_DIR}/fuzz/run_fuzzer.cmake)
set_tests_properties(framing_fuzz_smoke PROPERTIES TIMEOUT 90)
