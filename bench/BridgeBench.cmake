# ./dev bench's figures of the LV2 bridge: the tempo module bundled from
# the Linux and the Windows library, each bundle's round trip timed by
# bridge_bench, and the same blocks in process, Linux and Windows.
#
#   cmake -DLINUX_BUILD=<linux-i386 build> -DWINDOWS_BUILD=<windows-i686 build> -DWORK=<folder>
#         -P BridgeBench.cmake
cmake_minimum_required(VERSION 3.20)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE code)
    if(NOT code EQUAL 0)
        message(FATAL_ERROR "${ARGN}: exit ${code}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(ENV{WINEPREFIX} ${WINDOWS_BUILD}/wineprefix)
set(ENV{WINEDEBUG} -all)
run(${LINUX_BUILD}/modhost lv2 ${LINUX_BUILD}/Module.sep ${WORK}/linux.lv2)
run(wine ${WINDOWS_BUILD}/modhost.exe lv2 ${WINDOWS_BUILD}/Module.sep ${WORK}/windows.lv2)
message(STATUS "The LV2 bridge, one 256-frame block, helper and host on this machine:")
run(${LINUX_BUILD}/bridge_bench ${WORK}/linux.lv2 ${WORK}/windows.lv2)
run(${LINUX_BUILD}/bridge_in_process_bench ${LINUX_BUILD}/Module.sep)
run(wine ${WINDOWS_BUILD}/bridge_in_process_bench.exe ${WINDOWS_BUILD}/Module.sep)
