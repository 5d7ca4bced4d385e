# Modules built as their author builds them, with nothing of this tree but an
# installed SDK: installs the SDK of BUILD into WORK/sdk, checks that the
# documents it installs are there (the author's guide and its pages, modhost's
# manual, every document modhost's help names), copies each example the SDK
# ships (share/sep/examples/) out of it, and the modules in WRITTEN written
# from the installed documents alone (selector/, counter/: a trigger, data
# events, a scheduled call), configures and builds each with the SDK's
# toolchain file and package, as the guide does (Release), checks the library
# the loader sees and validates it with the SDK's modhost; renders the gain
# and the written modules, and runs the gain module in lv2apply through the
# SDK's modhost lv2. Then configures without the toolchain file and with
# OTHER_TOOLCHAIN (the other target's), each of which the package must refuse,
# naming the toolchain file.
#
#   cmake -DBUILD=<build folder> -DWORK=<folder> -DWRITTEN=<folder of modules>
#         -DOTHER_TOOLCHAIN=<toolchain file>
#         -DEMULATOR=<wine or empty> -DOBJDUMP=<objdump> -DFORMAT=ELF|PE
#         -DEXPORTS_CHECK=<LibraryExports.cmake> -P OutOfTreeBuild.cmake
cmake_minimum_required(VERSION 3.20)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(sdk ${WORK}/sdk)
run("installing the SDK" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${sdk})
set(toolchain ${sdk}/share/sep/toolchain.cmake)

if(FORMAT STREQUAL "PE")
    set(modhost ${EMULATOR} ${sdk}/bin/modhost.exe)
else()
    set(modhost ${sdk}/bin/modhost)
endif()

# The documents, where the guide and modhost's help say they are.
set(documents share/doc/sep/README.md share/doc/sep/modhost.md)
foreach(page 1-construction 2-before-open 3-open 4-settings-and-descriptions 5-events
        6-process-call 7-sleep-and-resume 8-close)
    list(APPEND documents share/doc/sep/lifecycle/${page}.md)
endforeach()
foreach(command --help record replay)
    if(command STREQUAL "--help")
        run("modhost --help" ${modhost} --help)
    else()
        run("modhost ${command} --help" ${modhost} ${command} --help)
    endif()
    string(REGEX MATCHALL "share/doc/sep/[A-Za-z0-9_./-]*[A-Za-z0-9_]" named "${output}")
    list(APPEND documents ${named})
endforeach()
list(REMOVE_DUPLICATES documents)
foreach(document ${documents})
    if(NOT EXISTS ${sdk}/${document})
        message(FATAL_ERROR "the SDK has no ${document}")
    endif()
endforeach()
message(STATUS "the SDK holds every document its guide and modhost's help name")

# The shipped examples, and the modules written from the installed documents.
set(modules
    gain ${sdk}/share/sep/examples/gain
    burst ${sdk}/share/sep/examples/burst
    selector ${WRITTEN}/selector
    counter ${WRITTEN}/counter)
list(LENGTH modules count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET modules ${i} module)
    list(GET modules ${j} source)
    if(NOT EXISTS ${source}/CMakeLists.txt)
        message(FATAL_ERROR "no ${module} module in ${source}")
    endif()
    file(COPY ${source}/ DESTINATION ${WORK}/${module})
    run("configuring ${module}" ${CMAKE_COMMAND} -S ${WORK}/${module}
        -B ${WORK}/build-${module} --toolchain ${toolchain} -DCMAKE_PREFIX_PATH=${sdk}
        -DCMAKE_BUILD_TYPE=Release)
    run("building ${module}" ${CMAKE_COMMAND} --build ${WORK}/build-${module})

    set(library ${WORK}/build-${module}/${module}_module/Module.sep)
    if(NOT EXISTS ${library})
        message(FATAL_ERROR "the build left no ${library}")
    endif()
    run("checking what the loader sees of ${module}" ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP}
        -DLIBRARY=${library} -DFORMAT=${FORMAT} -P ${EXPORTS_CHECK})
    run("modhost validate ${module}" ${modhost} validate ${library})
    message(STATUS "${output}")
endforeach()

# 0.5 at 100 percent, then 50 percent from sample 2 on; the selector's
# choice by its label, from sample 2 on; the counter's second rising edge (at
# sample 3) opens the gate for 3 frames and starts the count again, the one
# at 6 counts 1, forgotten 3 frames on.
foreach(render
        "gain|--frames;4;--set;in=0.5;--at;2:gain=50|sample,out\n0,0.5\n1,0.5\n2,0.25\n3,0.25\n"
        "selector|--frames;4;--set;a=0.5;--set;b=0.25;--at;2:pick=b|sample,out\n0,0.5\n1,0.5\n2,0.25\n3,0.25\n"
        "counter|--frames;10;--set;every=2;--set;length=3;--set;window=3;--at;1:trigger=1;--at;2:trigger=0;--at;3:trigger=1;--at;5:trigger=0;--at;6:trigger=1|sample,gate,count\n0,0,0\n1,0,1\n2,0,1\n3,1,0\n4,1,0\n5,1,0\n6,0,1\n7,0,1\n8,0,1\n9,0,0\n")
    string(REPLACE "|" ";" render "${render}")
    list(GET render 0 module)
    list(SUBLIST render 1 -1 rest)
    list(POP_BACK rest expected)
    set(library ${WORK}/build-${module}/${module}_module/Module.sep)
    run("modhost render ${module}" ${modhost} render ${library} ${rest})
    string(REPLACE "\r" "" output "${output}")
    if(NOT output STREQUAL expected)
        message(FATAL_ERROR "modhost render of ${module} gave\n${output}\ninstead of\n${expected}")
    endif()
endforeach()
message(STATUS "built from the SDK alone and validated; gain, selector and counter render as set")

# The SDK's modhost bundles a module for LV2 hosts: the gain module built
# above, bundled, runs in lv2apply (a host of the machine's own) as modhost
# renders it.
set(bundle ${WORK}/lv2/gain.lv2)
run("modhost lv2 of gain" ${modhost} lv2 ${WORK}/build-gain/gain_module/Module.sep ${bundle})
foreach(file sep_lv2_shell.so bridge.ports)
    if(NOT EXISTS ${bundle}/${file})
        message(FATAL_ERROR "the SDK's modhost lv2 wrote no ${file}")
    endif()
endforeach()
file(STRINGS ${bundle}/bridge.ports uri REGEX "^uri ")
string(REGEX REPLACE "^uri " "" uri "${uri}")
run("modhost render of a ramp" ${modhost} render ${WORK}/build-gain/gain_module/Module.sep
    --set in=ramp:0:1 --frames 300 --out out=${WORK}/ramp.wav --rate 48000)
run("modhost render through gain once more" ${modhost} render
    ${WORK}/build-gain/gain_module/Module.sep --set in=file:${WORK}/ramp.wav --set gain=50
    --frames 300 --out out=${WORK}/expected.wav --rate 48000)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LV2_PATH=${WORK}/lv2
        lv2apply -i ${WORK}/ramp.wav -o ${WORK}/got.wav -c gain 50 ${uri}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lv2apply of the SDK's bundle failed (${status}):\n${out}")
endif()
file(READ ${WORK}/expected.wav expected HEX)
file(READ ${WORK}/got.wav got HEX)
string(FIND "${expected}" "64617461" at_expected)
string(FIND "${got}" "64617461" at_got)
math(EXPR at_expected "${at_expected} + 16")
math(EXPR at_got "${at_got} + 16")
string(SUBSTRING "${expected}" ${at_expected} -1 expected)
string(SUBSTRING "${got}" ${at_got} -1 got)
if(NOT got STREQUAL expected)
    message(FATAL_ERROR "the SDK's bundle in lv2apply differs from modhost render")
endif()
message(STATUS "the SDK's modhost lv2 bundle runs in lv2apply as modhost renders it")

# A build for another target than the SDK's stops at configure, and says
# which toolchain file to pass.
foreach(attempt "no-toolchain" "other-toolchain")
    set(arguments -S ${WORK}/gain -B ${WORK}/${attempt} -DCMAKE_PREFIX_PATH=${sdk})
    if(attempt STREQUAL "other-toolchain")
        list(APPEND arguments --toolchain ${OTHER_TOOLCHAIN})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} ${arguments} RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE out)
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
    if(status EQUAL 0)
        message(FATAL_ERROR "${attempt}: the package did not refuse the build:\n${out}")
    endif()
    string(FIND "${flat}" "toolchain file: --toolchain ${toolchain}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${attempt}: refused without naming ${toolchain}:\n${out}")
    endif()
    message(STATUS "${attempt}: refused at configure, naming the toolchain file")
endforeach()
