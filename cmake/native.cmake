# Native build of the portable client core, with sanitizers, for fuzzing and
# native unit tests.
include(${PROJECT_SOURCE_DIR}/client/core_sources.cmake)
add_library(bw_client_core STATIC ${BW_CLIENT_CORE_SOURCES})
target_include_directories(bw_client_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(bw_client_core PRIVATE ${BW_WARNINGS})
