# Runs one fuzz target for a bounded time on a corpus directory, filling it
# from the target's seeds first when it is empty. Fails when the fuzzer finds
# a fault; the reproducer is left beside the corpus.
#   cmake -DFUZZER=path -DSEEDS=dir -DCORPUS=dir -DSECONDS=n [-DDICT=file] [-DFRESH=ON]
#         -P run_fuzzer.cmake
if(NOT FUZZER OR NOT SEEDS OR NOT CORPUS OR NOT SECONDS)
  message(FATAL_ERROR "FUZZER, SEEDS, CORPUS and SECONDS are required")
endif()
if(FRESH)
  file(REMOVE_RECURSE ${CORPUS})
endif()
file(MAKE_DIRECTORY ${CORPUS})
file(GLOB existing ${CORPUS}/*)
if(NOT existing)
  file(GLOB seeds ${SEEDS}/*)
  if(NOT seeds)
    message(FATAL_ERROR "no seeds in ${SEEDS}")
  endif()
  file(COPY ${seeds} DESTINATION ${CORPUS})
endif()
set(dict_option "")
if(DICT)
  set(dict_option -dict=${DICT})
endif()
get_filename_component(artifacts ${CORPUS} DIRECTORY)
execute_process(
  COMMAND ${FUZZER} ${CORPUS} -max_total_time=${SECONDS} -timeout=20 -rss_limit_mb=2560
          -print_final_stats=1 -artifact_prefix=${artifacts}/ ${dict_option}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  get_filename_component(name ${FUZZER} NAME)
  message(FATAL_ERROR "${name} failed (${result}); reproducer in ${artifacts}")
endif()
