# One run of the host-session fuzzer, as the fuzz preset's test:
#
#   cmake -DFUZZER=<program> -DWORK=<build folder> -DSEEDS=<fuzz/corpus> -DSECONDS=<n>
#         -P RunFuzzer.cmake
#
# SEP_FUZZ_SECONDS in the environment, when set, runs it that long instead.
# New inputs go to WORK/corpus; SEEDS (the seeds and every input that once found
# a fault) is read, never written; a failing input is left in WORK/artifacts/.
# libFuzzer's output goes to WORK/fuzz.log; this prints the run's figures, and
# on a fault the end of the log. A process past 512 MB resident is a fault
# too: the fuzzer stays near 150 MB over 30 minutes (SessionFuzzer.cpp), so
# memory that keeps growing is a leak.
if(DEFINED ENV{SEP_FUZZ_SECONDS} AND NOT "$ENV{SEP_FUZZ_SECONDS}" STREQUAL "")
    set(SECONDS "$ENV{SEP_FUZZ_SECONDS}")
endif()
if(NOT SECONDS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "fuzz: '${SECONDS}' is not a number of seconds")
endif()

file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
set(log ${WORK}/fuzz.log)
execute_process(
    COMMAND ${FUZZER} -max_total_time=${SECONDS} -print_final_stats=1 -rss_limit_mb=512
        -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${SEEDS}
    OUTPUT_FILE ${log}
    ERROR_FILE ${log}
    RESULT_VARIABLE status)

file(READ ${log} output)
set(executions "?")
set(requests "?")
set(coverage "")
if(output MATCHES "stat::number_of_executed_units: *([0-9]+)")
    set(executions ${CMAKE_MATCH_1})
endif()
if(output MATCHES "host sessions: [0-9]+, requests: ([0-9]+)")
    set(requests ${CMAKE_MATCH_1})
endif()
set(peak "?")
if(output MATCHES "stat::peak_rss_mb: *([0-9]+)")
    set(peak ${CMAKE_MATCH_1})
endif()
string(REGEX MATCHALL "cov: [0-9]+ ft: [0-9]+" coverages "${output}")
if(coverages)
    list(GET coverages -1 coverage)
endif()

if(NOT status EQUAL 0 OR executions STREQUAL "?")
    # The end of libFuzzer's output: the fault, its stack and the input's name.
    string(LENGTH "${output}" length)
    if(length GREATER 6000)
        math(EXPR from "${length} - 6000")
        string(SUBSTRING "${output}" ${from} -1 output)
    endif()
    message("${output}")
    message(FATAL_ERROR "fuzz: FAILED (exit ${status}) after ${executions} sessions; input in "
        "${WORK}/artifacts/, the whole output in ${log}")
endif()
message("fuzz: ${SECONDS} s, ${executions} sessions, ${requests} host requests, ${coverage}, "
    "${peak} MB resident at the peak, no fault")
