# The release of the committed tree: for each target an archive with its
# Module.sep and INSTALL.txt, and one with its SDK; BUILDINFO.txt; SHA256SUMS
# over them all. The release presets make the files reproducible (same commit,
# same bytes, whatever the folder or the time); every time stamp is the
# commit's, through SOURCE_DATE_EPOCH. It prints one line per step; what the
# steps print goes to LOG, which a failure names with its last lines.
#
#   cmake -DSOURCE=<tree> -DOUT=<folder> -DLOG=<file> [-DJOBS=N] [-DALLOW_DIRTY=ON]
#         -P cmake/release/Release.cmake
#
# Linux archives are gzip'd tars, Windows ones zips, as each system unpacks
# them without another tool.
cmake_minimum_required(VERSION 3.20)

set(targets linux-i386 windows-i686)
set(linux-i386_title "32-bit Linux (i386)")
set(linux-i386_kind "an i386 ELF shared object for Linux")
set(linux-i386_archive tar.gz)
set(windows-i686_title "32-bit Windows (i686)")
set(windows-i686_kind "a 32-bit PE DLL for Windows")
set(windows-i686_archive zip)
if(NOT JOBS)
    cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()

file(WRITE ${LOG} "")

# One line for the person watching; the details in the log.
function(step text)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "release: ${text}")
    file(APPEND ${LOG} "\n== ${text}\n")
endfunction()

# Runs a command of the release, its output to the log; a failure ends the
# release with the log's last lines. The output is also left in `output`.
function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    file(APPEND ${LOG} "${out}")
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        string(LENGTH "${out}" length)
        if(length GREATER 2000)
            math(EXPR from "${length} - 2000")
            string(SUBSTRING "${out}" ${from} -1 out)
        endif()
        message(FATAL_ERROR "release: '${command}' failed (${status}); the end of ${LOG}:\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

run(git status --porcelain --untracked-files=normal)
if(NOT output STREQUAL "" AND NOT ALLOW_DIRTY)
    message(FATAL_ERROR
        "release: the tree has uncommitted changes (--allow-dirty builds it as it is):\n${output}")
endif()
set(dirty "${output}")
run(git log -1 --format=%ct HEAD)
string(STRIP "${output}" epoch)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
run(git rev-parse HEAD)
string(STRIP "${output}" commit)

foreach(target IN LISTS targets)
    step("building release-${target}")
    run(${CMAKE_COMMAND} --preset release-${target})
    if(NOT output MATCHES "Build files have been written to: ([^\n]+)")
        message(FATAL_ERROR "release: cannot tell release-${target}'s build folder; see ${LOG}")
    endif()
    set(${target}_dir ${CMAKE_MATCH_1})
    run(${CMAKE_COMMAND} --build --preset release-${target} -j ${JOBS})
    file(STRINGS ${${target}_dir}/version.txt version LIMIT_COUNT 1)
endforeach()

# What the host sees of the module, and its terms: the about text's last
# paragraph, as modhost reads them from the Linux library.
set(modhost ${linux-i386_dir}/modhost)
run(${modhost} info ${linux-i386_dir}/Module.sep --json)
string(JSON about GET "${output}" about)
string(REGEX REPLACE "^.*\n[ \t]*\n" "" terms "${about}")
run(${modhost} info ${linux-i386_dir}/Module.sep)
string(REGEX REPLACE "(^|\n)(library|host pins) [^\n]*" "" module_text "${output}")
string(REGEX REPLACE "^\n+" "" module_text "${module_text}")
string(REGEX REPLACE "\n+$" "" module_text "${module_text}")

# The cache's entry NAME of a build folder, in `value`.
function(cached dir name)
    file(STRINGS ${dir}/CMakeCache.txt line REGEX "^${name}:[A-Z]+=" LIMIT_COUNT 1)
    string(REGEX REPLACE "^[^=]*=" "" line "${line}")
    set(value "${line}" PARENT_SCOPE)
endfunction()

# STAGE/NAME packed into ARCHIVE so that the bytes depend on nothing but the
# files' contents and whether they are executable: members sorted, stamped
# with SOURCE_DATE_EPOCH, owned by 0 (tar), no extra fields (zip).
function(pack stage name archive)
    if(archive MATCHES "\\.zip$")
        file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/${name}/*)
        list(SORT members)
        string(REPLACE ";" "\n" member_list "${members}")
        file(WRITE ${stage}/${name}.members "${member_list}\n")
        run(chmod -R u=rwX,go=rX ${stage}/${name})
        run(find ${stage}/${name} -exec touch -h -d @${epoch} {} +)
        file(REMOVE ${archive})
        execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -q -X -D -9 ${archive} -@
            WORKING_DIRECTORY ${stage} INPUT_FILE ${stage}/${name}.members
            RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    else()
        execute_process(
            COMMAND tar -C ${stage} --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
                --mode=u=rwX,go=rX --mtime=@${epoch} -cf - ${name}
            COMMAND gzip -9 -n
            OUTPUT_FILE ${archive} RESULT_VARIABLE status ERROR_VARIABLE out)
    endif()
    file(APPEND ${LOG} "${out}")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "release: packing ${archive} failed (${status}):\n${out}")
    endif()
endfunction()

set(stage ${SOURCE}/build/release-stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage} ${OUT})
file(READ ${CMAKE_CURRENT_LIST_DIR}/INSTALL.txt.in install_template)
set(files)
foreach(target IN LISTS targets)
    set(dir ${${target}_dir})
    set(extension ${${target}_archive})
    set(name velmor-${version}-${target})
    set(sdk_name velmor-sdk-${version}-${target})
    step("packing ${name}.${extension} and ${sdk_name}.${extension}")

    file(MAKE_DIRECTORY ${stage}/${name})
    file(COPY_FILE ${dir}/Module.sep ${stage}/${name}/Module.sep)
    cached(${dir} CMAKE_STRIP)
    run(${value} --strip-unneeded ${stage}/${name}/Module.sep)

    # INSTALL.txt: the template filled in, its title underlined to its length.
    if(target STREQUAL "windows-i686")
        set(MODHOST "${sdk_name}\\bin\\modhost.exe")
        set(MODULE_PATH "${name}\\Module.sep")
        set(LV2_MODHOST "wine ${sdk_name}/bin/modhost.exe")
    else()
        set(MODHOST "${sdk_name}/bin/modhost")
        set(MODULE_PATH "${name}/Module.sep")
        set(LV2_MODHOST "${sdk_name}/bin/modhost")
    endif()
    set(VERSION ${version})
    set(TARGET_NAME ${${target}_title})
    set(FILE_KIND ${${target}_kind})
    set(FOLDER ${name})
    set(ARCHIVE ${name}.${extension})
    set(SDK_ARCHIVE ${sdk_name}.${extension})
    set(MODULE "${module_text}")
    set(TERMS "${terms}")
    set(UNDERLINE "")
    string(CONFIGURE "${install_template}" text @ONLY)
    string(REGEX MATCH "^[^\n]*" heading "${text}")
    string(REGEX REPLACE "." "=" UNDERLINE "${heading}")
    string(CONFIGURE "${install_template}" text @ONLY)
    string(REGEX REPLACE "\n+$" "" text "${text}")
    file(WRITE ${stage}/${name}/INSTALL.txt "${text}\n")
    pack(${stage} ${name} ${OUT}/${name}.${extension})
    list(APPEND files ${name}.${extension})

    run(${CMAKE_COMMAND} --install ${dir} --prefix ${stage}/${sdk_name} --strip)
    pack(${stage} ${sdk_name} ${OUT}/${sdk_name}.${extension})
    list(APPEND files ${sdk_name}.${extension})
endforeach()
file(REMOVE_RECURSE ${stage})

# What the release was built from and with: the commit, the tools and their
# versions, and the flags each target was configured with, the tree's own
# folder written as <source>: it differs from clone to clone.
step("writing BUILDINFO.txt and SHA256SUMS")
function(first_line)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_QUIET)
    string(REGEX MATCH "^[^\n]*" out "${out}")
    set(line "${out}" PARENT_SCOPE)
endfunction()
set(info "commit ${commit}\n")
if(NOT dirty STREQUAL "")
    string(APPEND info "tree   with uncommitted changes\n")
endif()
string(APPEND info "SOURCE_DATE_EPOCH ${epoch}\n\n")
foreach(target IN LISTS targets)
    set(dir ${${target}_dir})
    string(APPEND info "[${target}]\n")
    file(STRINGS ${dir}/compiler.txt tools LIMIT_COUNT 1)
    foreach(name CMAKE_LINKER CMAKE_STRIP CMAKE_AR)
        cached(${dir} ${name})
        list(APPEND tools ${value})
    endforeach()
    foreach(tool IN LISTS tools)
        get_filename_component(tool_name ${tool} NAME)
        first_line(${tool} --version)
        string(APPEND info "${tool_name}: ${line}\n")
    endforeach()
    file(STRINGS ${dir}/CMakeCache.txt flags REGEX
        "^CMAKE_(BUILD_TYPE|(C|CXX|ASM)_FLAGS(_RELWITHDEBINFO)?|(EXE|SHARED)_LINKER_FLAGS(_RELWITHDEBINFO)?):")
    foreach(flag IN LISTS flags)
        string(REGEX REPLACE ":[A-Z]+=" " = " flag "${flag}")
        string(REPLACE "${SOURCE}" "<source>" flag "${flag}")
        string(APPEND info "${flag}\n")
    endforeach()
    string(APPEND info "\n")
endforeach()
first_line(${CMAKE_COMMAND} --version)
set(tools_line "${line}")
foreach(tool tar gzip)
    first_line(${tool} --version)
    string(APPEND tools_line "; ${line}")
endforeach()
execute_process(COMMAND zip -v OUTPUT_VARIABLE out ERROR_QUIET)
string(REGEX MATCH "Zip [0-9.]+" line "${out}")
string(APPEND tools_line "; ${line}")
string(APPEND info "${tools_line}\n")
file(WRITE ${OUT}/BUILDINFO.txt "${info}")
list(APPEND files BUILDINFO.txt)

set(sums "")
foreach(file IN LISTS files)
    file(SHA256 ${OUT}/${file} sum)
    string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${OUT}/SHA256SUMS "${sums}")

execute_process(COMMAND ${CMAKE_COMMAND} -E echo "release ${version}: ${OUT}")
foreach(file SHA256SUMS ${files})
    file(SIZE ${OUT}/${file} size)
    string(LENGTH "${size}" width)
    set(pad "")
    if(width LESS 10)
        math(EXPR count "10 - ${width}")
        string(REPEAT " " ${count} pad)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "  ${pad}${size}  ${file}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "release: full log in ${LOG}")
