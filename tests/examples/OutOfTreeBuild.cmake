# Modules built as their author builds them, with nothing of this tree but an
# installed SDK: installs the SDK of BUILD into WORK/sdk, copies each example
# the SDK ships (share/sep/examples/) out of it, configures and builds it with
# the SDK's toolchain file and package, checks the library the loader sees and
# validates it with the SDK's modhost; renders the gain example. Then
# configures without the toolchain file and with OTHER_TOOLCHAIN (the other
# target's), each of which the package must refuse, naming the toolchain file.
#
#   cmake -DBUILD=<build folder> -DWORK=<folder> -DOTHER_TOOLCHAIN=<toolchain file>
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

foreach(example gain burst)
    if(NOT EXISTS ${sdk}/share/sep/examples/${example}/CMakeLists.txt)
        message(FATAL_ERROR "the SDK ships no examples/${example}")
    endif()
    file(COPY ${sdk}/share/sep/examples/${example}/ DESTINATION ${WORK}/${example})
    run("configuring ${example}" ${CMAKE_COMMAND} -S ${WORK}/${example}
        -B ${WORK}/build-${example} --toolchain ${toolchain} -DCMAKE_PREFIX_PATH=${sdk})
    run("building ${example}" ${CMAKE_COMMAND} --build ${WORK}/build-${example})

    set(library ${WORK}/build-${example}/${example}_module/Module.sep)
    if(NOT EXISTS ${library})
        message(FATAL_ERROR "the build left no ${library}")
    endif()
    run("checking what the loader sees of ${example}" ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP}
        -DLIBRARY=${library} -DFORMAT=${FORMAT} -P ${EXPORTS_CHECK})
    run("modhost validate ${example}" ${modhost} validate ${library})
    message(STATUS "${output}")
endforeach()

# 0.5 at 100 percent, then 50 percent from sample 2 on.
set(library ${WORK}/build-gain/gain_module/Module.sep)
run("modhost render" ${modhost} render ${library} --frames 4 --set in=0.5 --at 2:gain=50)
string(REPLACE "\r" "" output "${output}")
set(expected "sample,out\n0,0.5\n1,0.5\n2,0.25\n3,0.25\n")
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "modhost render gave\n${output}\ninstead of\n${expected}")
endif()
message(STATUS "the examples: built from the SDK alone, validated; gain renders 0.5 then 0.25")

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
