# Modules built as their author builds them, with nothing of this tree but an
# installed SDK: installs the SDK of BUILD into WORK/sdk, copies each example
# the SDK ships (share/sep/examples/) out of it, and SECOND (a module written
# from examples/README.md alone), configures and builds each with the SDK's
# toolchain file and package, checks the library the loader sees and validates
# it with the SDK's modhost; renders the gain and the second module, and
# runs the gain module in lv2apply through the SDK's modhost lv2. Then
# configures without the toolchain file and with OTHER_TOOLCHAIN (the other
# target's), each of which the package must refuse, naming the toolchain file.
#
#   cmake -DBUILD=<build folder> -DWORK=<folder> -DSECOND=<module folder>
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

# The shipped examples, and SECOND: a module written from examples/README.md
# alone.
set(modules
    gain ${sdk}/share/sep/examples/gain
    burst ${sdk}/share/sep/examples/burst
    selector ${SECOND})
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
        -B ${WORK}/build-${module} --toolchain ${toolchain} -DCMAKE_PREFIX_PATH=${sdk})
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
# choice by its label, from sample 2 on.
foreach(render
        "gain|--set;in=0.5;--at;2:gain=50|sample,out\n0,0.5\n1,0.5\n2,0.25\n3,0.25\n"
        "selector|--set;a=0.5;--set;b=0.25;--at;2:pick=b|sample,out\n0,0.5\n1,0.5\n2,0.25\n3,0.25\n")
    string(REPLACE "|" ";" render "${render}")
    list(GET render 0 module)
    list(SUBLIST render 1 -1 rest)
    list(POP_BACK rest expected)
    set(library ${WORK}/build-${module}/${module}_module/Module.sep)
    run("modhost render ${module}" ${modhost} render ${library} --frames 4 ${rest})
    string(REPLACE "\r" "" output "${output}")
    if(NOT output STREQUAL expected)
        message(FATAL_ERROR "modhost render of ${module} gave\n${output}\ninstead of\n${expected}")
    endif()
endforeach()
message(STATUS "built from the SDK alone and validated; gain and selector render as set")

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
