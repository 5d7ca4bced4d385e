# A module built as its author builds it, with nothing of this tree but an
# installed SDK: installs the SDK of BUILD into WORK/sdk, copies EXAMPLE (the
# gain example) to WORK/gain, configures and builds it there with the SDK's
# toolchain file and package, then checks the library the loader sees,
# validates it with the SDK's modhost and renders it.
#
#   cmake -DBUILD=<build folder> -DWORK=<folder> -DEXAMPLE=<examples/gain>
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
file(COPY ${EXAMPLE}/ DESTINATION ${WORK}/gain)

run("configuring the module" ${CMAKE_COMMAND} -S ${WORK}/gain -B ${WORK}/build
    --toolchain ${sdk}/share/sep/toolchain.cmake -DCMAKE_PREFIX_PATH=${sdk})
run("building the module" ${CMAKE_COMMAND} --build ${WORK}/build)

set(library ${WORK}/build/gain_module/Module.sep)
if(NOT EXISTS ${library})
    message(FATAL_ERROR "the build left no ${library}")
endif()
run("checking what the loader sees" ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DLIBRARY=${library}
    -DFORMAT=${FORMAT} -P ${EXPORTS_CHECK})

if(FORMAT STREQUAL "PE")
    set(modhost ${EMULATOR} ${sdk}/bin/modhost.exe)
else()
    set(modhost ${sdk}/bin/modhost)
endif()
run("modhost validate" ${modhost} validate ${library})
message(STATUS "${output}")

# 0.5 at 100 percent, then 50 percent from sample 2 on.
run("modhost render" ${modhost} render ${library} --frames 4 --set in=0.5 --at 2:gain=50)
string(REPLACE "\r" "" output "${output}")
set(expected "sample,out\n0,0.5\n1,0.5\n2,0.25\n3,0.25\n")
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "modhost render gave\n${output}\ninstead of\n${expected}")
endif()
message(STATUS "${library}: built from the SDK alone, validated, renders 0.5 then 0.25")
