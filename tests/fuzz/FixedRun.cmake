# One fuzz target as a test that does the same at every run: a fixed seed and a
# fixed number of runs, starting from the target's corpus in the repository.
# New inputs go to a work directory that is emptied first, so that no run
# depends on an earlier one; an input that fails stays there (crash-*,
# timeout-*, oom-*) to be added to the corpus once the fault is fixed.
#   cmake -D FUZZER=<target> -D CORPUS=<dir> -D WORK=<dir> -D SEED=<n> -D RUNS=<n> -P FixedRun.cmake
foreach(var FUZZER CORPUS WORK SEED RUNS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "FixedRun.cmake needs -D ${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/new)
# The same seed gives the same inputs only when the addresses are the same too:
# the mutations also use values the code compared, pointers among them. Address
# randomisation is switched off for the run where the system allows it.
set(launch)
find_program(SETARCH setarch)
if(SETARCH)
  execute_process(COMMAND uname -m OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${SETARCH} ${arch} -R true RESULT_VARIABLE norandom OUTPUT_QUIET ERROR_QUIET)
  if(norandom EQUAL 0)
    set(launch ${SETARCH} ${arch} -R)
  endif()
endif()
if(NOT launch)
  message(STATUS "address randomisation stays on: runs with the same seed may differ")
endif()
# The time-out only catches hangs: no input of a sound parser comes near it.
execute_process(COMMAND ${launch} ${FUZZER} -seed=${SEED} -runs=${RUNS} -reload=0 -rss_limit_mb=1024
                        -timeout=60 -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/new ${CORPUS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB found ${WORK}/crash-* ${WORK}/timeout-* ${WORK}/oom-* ${WORK}/leak-* ${WORK}/slow-unit-*)
  message(FATAL_ERROR "fuzzing with -seed=${SEED} -runs=${RUNS} failed (${result}); input: ${found}\n"
                      "Fix the fault, then add the input to ${CORPUS}/.")
endif()
