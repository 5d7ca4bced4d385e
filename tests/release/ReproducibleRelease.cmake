# The release as a musician and a module author get it, and its promise that
# the same commit gives the same bytes: clones SOURCE's commit twice, into
# folders of different names and depths, runs ./dev release in each (one
# after the other, so at different times) and compares the two SHA256SUMS.
# Then it checks one release as it is used: the checksums hold, each target's
# archive unpacks to exactly Module.sep and INSTALL.txt, INSTALL.txt carries
# the module's about text, and the SDK archive's own modhost validates the
# unpacked Module.sep (under EMULATOR for Windows). Then ./dev sdk installs
# both SDKs, printing a line per step. Last, a clone with a file that is not
# committed must be refused.
#
#   cmake -DSOURCE=<the tree> -DWORK=<folder> -DEMULATOR=<wine> -P ReproducibleRelease.cmake
cmake_minimum_required(VERSION 3.20)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run("reading the commit" git -C ${SOURCE} rev-parse HEAD)
string(STRIP "${output}" commit)

set(clones ${WORK}/a ${WORK}/second/clone/of-the-tree)
foreach(clone IN LISTS clones)
    run("cloning ${commit}" git clone --quiet --no-checkout ${SOURCE} ${clone})
    run("checking out ${commit}" git -C ${clone} checkout --quiet --detach ${commit})
    string(TIMESTAMP started "%s")
    run("./dev release in ${clone}" ${clone}/dev release)
    # One line per step, the build's own output kept in the log it names.
    string(REGEX MATCHALL "\n" lines "${output}")
    list(LENGTH lines count)
    if(count GREATER 16 OR NOT output MATCHES "full log in [^\n]*build/release\\.log")
        message(FATAL_ERROR "./dev release printed ${count} lines, not a line per step:\n${output}")
    endif()
    string(TIMESTAMP ended "%s")
    math(EXPR seconds "${ended} - ${started}")
    message(STATUS "./dev release in ${clone}: ${seconds} s")
endforeach()

list(GET clones 0 first)
list(GET clones 1 second)
set(release ${first}/build/release)
file(READ ${release}/SHA256SUMS sums)
file(READ ${second}/build/release/SHA256SUMS second_sums)
if(NOT sums STREQUAL second_sums)
    message(FATAL_ERROR "two releases of ${commit} differ:\n${first}:\n${sums}\n${second}:\n${second_sums}")
endif()
message(STATUS "two releases of ${commit}, the same bytes:\n${sums}")

execute_process(COMMAND sha256sum --check --strict SHA256SUMS WORKING_DIRECTORY ${release}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the release's files do not match its SHA256SUMS:\n${out}")
endif()

# Every archive SHA256SUMS names, one per target and one SDK per target:
# gzip'd tars for Linux, zips for Windows.
string(REGEX MATCHALL "[^ \n]+\\.(tar\\.gz|zip)" archives "${sums}")
set(linux-i386_extension "\\.tar\\.gz")
set(windows-i686_extension "\\.zip")
foreach(target linux-i386 windows-i686)
    set(extension ${${target}_extension})
    set(module_archive "")
    set(sdk_archive "")
    foreach(archive IN LISTS archives)
        if(archive MATCHES "^velmor-[0-9.]+-${target}${extension}$")
            set(module_archive ${archive})
        elseif(archive MATCHES "^velmor-sdk-[0-9.]+-${target}${extension}$")
            set(sdk_archive ${archive})
        endif()
    endforeach()
    if(NOT module_archive OR NOT sdk_archive)
        message(FATAL_ERROR "SHA256SUMS names no module and SDK archive for ${target}:\n${sums}")
    endif()

    set(unpacked ${WORK}/unpacked/${target})
    file(MAKE_DIRECTORY ${unpacked})
    run("unpacking ${module_archive}" ${CMAKE_COMMAND} -E chdir ${unpacked}
        ${CMAKE_COMMAND} -E tar xf ${release}/${module_archive})
    run("unpacking ${sdk_archive}" ${CMAKE_COMMAND} -E chdir ${unpacked}
        ${CMAKE_COMMAND} -E tar xf ${release}/${sdk_archive})
    string(REGEX REPLACE "${extension}$" "" module_folder ${module_archive})
    string(REGEX REPLACE "${extension}$" "" sdk_folder ${sdk_archive})
    file(GLOB_RECURSE members RELATIVE ${unpacked}/${module_folder} ${unpacked}/${module_folder}/*)
    list(SORT members)
    if(NOT members STREQUAL "INSTALL.txt;Module.sep")
        message(FATAL_ERROR "${module_archive} holds '${members}', not INSTALL.txt and Module.sep")
    endif()

    set(library ${unpacked}/${module_folder}/Module.sep)
    if(target STREQUAL "windows-i686")
        set(modhost ${CMAKE_COMMAND} -E env WINEPREFIX=${WORK}/wineprefix WINEDEBUG=-all
            ${EMULATOR} ${unpacked}/${sdk_folder}/bin/modhost.exe)
    else()
        set(modhost ${unpacked}/${sdk_folder}/bin/modhost)
    endif()
    run("modhost validate ${module_archive}'s Module.sep" ${modhost} validate ${library})
    message(STATUS "${module_archive}: its Module.sep passes the SDK's modhost validate")

    # INSTALL.txt quotes the module's own about text, line by line.
    run("modhost info" ${modhost} info ${library} --json)
    string(JSON about GET "${output}" about)
    file(READ ${unpacked}/${module_folder}/INSTALL.txt install_text)
    string(REPLACE "\n" ";" about_lines "${about}")
    foreach(line IN LISTS about_lines)
        string(FIND "${install_text}" "${line}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${module_archive}'s INSTALL.txt lacks the about text's line '${line}'")
        endif()
    endforeach()

    # The modhost commands INSTALL.txt gives work as written, from the folder
    # both archives were unpacked in (on Linux, where they can be run as they
    # stand).
    if(target STREQUAL "linux-i386")
        string(REGEX MATCHALL "\n    velmor-sdk-[^\n]*/bin/modhost [^\n]*" commands "${install_text}")
        list(LENGTH commands count)
        if(count LESS 3)
            message(FATAL_ERROR "${module_archive}'s INSTALL.txt gives ${count} modhost commands:\n${install_text}")
        endif()
        foreach(command IN LISTS commands)
            string(STRIP "${command}" command)
            separate_arguments(words UNIX_COMMAND "${command}")
            if(command MATCHES " lv2 ")
                continue() # writes into ~/.lv2
            endif()
            execute_process(COMMAND ${words} WORKING_DIRECTORY ${unpacked}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
            if(NOT status EQUAL 0)
                message(FATAL_ERROR "INSTALL.txt's '${command}' failed (${status}):\n${out}")
            endif()
        endforeach()
        message(STATUS "${module_archive}: INSTALL.txt's ${count} modhost commands work as written")
    endif()
endforeach()

# ./dev sdk as a module author runs it: a line per step, the build's own
# output in the log it names, and both targets' SDKs where it was told.
run("./dev sdk in ${first}" ${first}/dev sdk ${WORK}/sdk)
string(REGEX MATCHALL "\n" lines "${output}")
list(LENGTH lines count)
if(count GREATER 8 OR NOT output MATCHES "full log in build/sdk\\.log"
        OR NOT EXISTS ${WORK}/sdk/linux-i386/bin/modhost
        OR NOT EXISTS ${WORK}/sdk/windows-i686/bin/modhost.exe)
    message(FATAL_ERROR "./dev sdk printed ${count} lines or left no SDK in ${WORK}/sdk:\n${output}")
endif()
message(STATUS "./dev sdk: ${count} lines, both SDKs installed")

# A tree with a change not committed is no release.
file(WRITE ${first}/uncommitted.txt "not in the commit\n")
execute_process(COMMAND ${first}/dev release ${WORK}/refused
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0 OR NOT out MATCHES "uncommitted.txt" OR EXISTS ${WORK}/refused/SHA256SUMS)
    message(FATAL_ERROR "./dev release took a tree with an uncommitted file (${status}):\n${out}")
endif()
message(STATUS "a tree with an uncommitted file is refused, naming it")
