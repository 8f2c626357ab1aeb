# Runs the framing fuzzer for a bounded time on a corpus directory, seeding it
# first when it is empty. Fails when the fuzzer finds a fault.
#   cmake -DFUZZER=path -DCORPUS=dir -DSECONDS=n [-DFRESH=ON] -P run_fuzzer.cmake
if(NOT FUZZER OR NOT CORPUS OR NOT SECONDS)
  message(FATAL_ERROR "FUZZER, CORPUS and SECONDS are required")
endif()
if(FRESH)
  file(REMOVE_RECURSE ${CORPUS})
endif()
file(MAKE_DIRECTORY ${CORPUS})
file(GLOB existing ${CORPUS}/*)
if(NOT existing)
  # Any bytes are a valid input; these just give the first runs some length.
  file(WRITE ${CORPUS}/seed-short "Brindlewave")
  file(WRITE ${CORPUS}/seed-messages "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz")
  string(REPEAT "VOR1_SET com1 1830 118.30 " 40 long)
  file(WRITE ${CORPUS}/seed-long "${long}")
endif()
get_filename_component(artifacts ${CORPUS} DIRECTORY)
execute_process(
  COMMAND ${FUZZER} ${CORPUS} -max_total_time=${SECONDS} -timeout=20 -rss_limit_mb=2560
          -print_final_stats=1 -artifact_prefix=${artifacts}/
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "framing fuzzer failed (${result}); reproducer in ${artifacts}")
endif()
