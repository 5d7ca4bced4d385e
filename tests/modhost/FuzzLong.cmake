# Run by the modhost_fuzz_long test: modhost fuzz over every library that
# keeps the rules (our module, the examples, the sample-and-hold and the
# legal corpus), SECONDS each from the environment's SEP_FUZZ_LONG_SECONDS,
# any finding fails the test. Without the variable the
# test is skipped (it says so, and the test's SKIP_REGULAR_EXPRESSION takes
# that line): only its own preset (./dev test modhost-fuzz) sets it, so the
# ordinary runs do not wait minutes for it.
#
#   MODHOST     the program
#   LIBRARIES   the libraries ('|' between)
#   WORK        a folder for findings and summaries
cmake_minimum_required(VERSION 3.20)
if(NOT DEFINED ENV{SEP_FUZZ_LONG_SECONDS})
    message("skipped: SEP_FUZZ_LONG_SECONDS is not set; the long fuzz run is its preset's (modhost-fuzz)")
    return()
endif()
set(seconds $ENV{SEP_FUZZ_LONG_SECONDS})
string(REPLACE "|" ";" libraries "${LIBRARIES}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(found 0)
foreach(library IN LISTS libraries)
    get_filename_component(folder ${library} DIRECTORY)
    get_filename_component(name ${folder} NAME)
    execute_process(
        COMMAND ${MODHOST} fuzz ${library} --time ${seconds}
            --out ${WORK}/${name} --json ${WORK}/${name}.json
        RESULT_VARIABLE code
        OUTPUT_VARIABLE out
        ERROR_VARIABLE err)
    message("${name}: exit ${code}\n${out}")
    if(NOT code EQUAL 0)
        message(SEND_ERROR "modhost fuzz ${library} found something (exit ${code}):\n${out}${err}")
        math(EXPR found "${found} + 1")
    endif()
endforeach()
if(found GREATER 0)
    message(FATAL_ERROR "${found} of the libraries that keep the rules gave a finding")
endif()
