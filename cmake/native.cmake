# Native clang build of the client's portable core (client/core: wire
# layouts, framing, bounded text, records and queues, configuration rules), of
# the JSON writer (bw_json) and of halyard-peer's core (bw_peer_core: message
# decoding and framing, replies, script, options, log lines) for sanitizers
# and fuzzing. Nothing there
# includes windows.h; the Windows parts are built by the cross toolchains only.
set(BW_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

add_subdirectory(${PROJECT_SOURCE_DIR}/client/core ${CMAKE_BINARY_DIR}/client/core)
add_subdirectory(${PROJECT_SOURCE_DIR}/json ${CMAKE_BINARY_DIR}/json)
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/halyard-peer ${CMAKE_BINARY_DIR}/tools/halyard-peer)

if(NOT BW_BUILD_TESTS)
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The native test build needs clang (libFuzzer): use the 'native' preset")
endif()

enable_testing()

# Everything that links the core runs under AddressSanitizer and UBSan.
foreach(core bw_client_core bw_json bw_peer_core)
  target_compile_options(${core} PUBLIC ${BW_SANITIZE})
  target_link_options(${core} PUBLIC ${BW_SANITIZE})
endforeach()

# GoogleTest, built natively, and the same bw_add_gtest as the Windows test
# build, so test folders are shared.
include(${PROJECT_SOURCE_DIR}/cmake/gtest.cmake)

# The test folders whose tests need nothing but the portable cores, and the
# portable part of the shared test pieces.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_BINARY_DIR}/tests/support)
target_compile_options(bw_test_messages PUBLIC ${BW_SANITIZE})
target_link_options(bw_test_messages PUBLIC ${BW_SANITIZE})
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/client/core ${CMAKE_BINARY_DIR}/tests/client/core)
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/peer ${CMAKE_BINARY_DIR}/tests/peer)

# libFuzzer targets and their smoke runs.
add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)
