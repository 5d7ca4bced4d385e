# modhost's manual page and bash completion as the SDK installs them: the
# SDK of BUILD goes into WORK, the completion is loaded into bash and asked
# as bash asks it when TAB is pressed, and groff renders the page without a
# warning, with every command and the exit codes in it.
#
#   cmake -DBUILD=<build folder> -DWORK=<folder> -DMODHOST=<modhost> -P ManualAndCompletion.cmake
cmake_minimum_required(VERSION 3.20)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}${err}")
    endif()
    set(output "${out}" PARENT_SCOPE)
    set(errors "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run("installing the SDK" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK})
set(completion ${WORK}/share/bash-completion/completions/modhost)
set(page ${WORK}/share/man/man1/modhost.1)
foreach(file IN ITEMS ${completion} ${page})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "the SDK has no ${file}")
    endif()
endforeach()

# The words typed so far (the last being completed, "" for none), and the
# completions bash offers, sorted.
set(cases
    "modhost|~|fuzz help info lv2 record render replay validate --help --version"
    "modhost|re|record render replay"
    "modhost|help|~|fuzz info lv2 record render replay validate"
    "modhost|help|render|~|"
    "modhost|render|lib.sep|--p|--plot"
    "modhost|render|lib.sep|--frames|~|"
    "modhost|render|lib.sep|--t|--timeout --trace"
    "modhost|replay|lib.sep|s.session|--|--blocks --help --plot --timeout"
    "modhost|validate|--json|lib.sep|--j|--json --junit"
    "modhost|lv2|lib.sep|out.lv2|--c|--cv"
    "modhost|fuzz|lib.sep|--s|--seed --shrink-time"
    "modhost|info|--|--help --host-pins --json --timeout")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" words "${case}")
    list(POP_BACK words expected)
    set(script "source '${completion}'\nCOMP_WORDS=(")
    foreach(word IN LISTS words)
        if(word STREQUAL "~")
            set(word "")
        endif()
        string(APPEND script "'${word}' ")
    endforeach()
    list(LENGTH words count)
    math(EXPR last "${count} - 1")
    string(APPEND script ")\nCOMP_CWORD=${last}\n_modhost\n"
        "printf '%s\\n' \"\${COMPREPLY[@]}\" | LC_ALL=C sort | tr '\\n' ' '\n")
    file(WRITE ${WORK}/complete.sh "${script}")
    run("completing ${case}" bash --norc --noprofile ${WORK}/complete.sh)
    string(STRIP "${output}" offered)
    set(sorted ${expected})
    separate_arguments(sorted)
    list(SORT sorted)
    list(JOIN sorted " " sorted)
    if(NOT offered STREQUAL sorted)
        message(FATAL_ERROR "completing \"${case}\" offers \"${offered}\", not \"${sorted}\"")
    endif()
endforeach()

# The page renders without a warning of groff's, and holds every command,
# each command's options and the exit codes.
run("checking the page" groff -man -Tutf8 -ww -z ${page})
if(NOT errors STREQUAL "")
    message(FATAL_ERROR "groff warns about the page:\n${errors}")
endif()
run("rendering the page" env MANWIDTH=100 groff -man -Tascii -P-cbou -rLL=100n ${page})
set(text "${output}")
execute_process(COMMAND ${MODHOST} --version OUTPUT_VARIABLE version)
string(STRIP "${version}" version)
foreach(expected IN ITEMS "MODHOST(1)" "${version}" "SYNOPSIS" "modhost COMMAND LIB [options]"
        "EXIT STATUS" "74" "an output (standard output, a file) could not be written in full"
        "--plot FILE" "--blocks random[:S]" "--json=FILE" "--cv" "--host-pins N"
        "   render\n" "   lv2\n" "   replay\n" "   fuzz\n" "--shrink-time S")
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the rendered page has no \"${expected}\":\n${text}")
    endif()
endforeach()
