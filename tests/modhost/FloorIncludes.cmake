# Run by the modhost_floors test: compiles a one-line file including each
# floor's header with each floor's include folders, and fails unless every
# header of a floor the target declares it sees (its own and those it links)
# compiles and every other is not found, as "floor/Header.h" or as
# "host/modhost/floor/Header.h": a floor above and a floor beside that is not
# linked fail alike.
#
#   COMPILER, FLAGS   the target's C++ compiler and its flags ('|' between)
#   PROBES            target|header pairs
#   INCLUDES_<target> that target's include folders ('|' between)
#   SEEN_<target>     the floors that target links, its own included ('|' between)
#   WORK              a folder for the one-line files
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" probes "${PROBES}")
string(REPLACE " " ";" flags "${FLAGS}")
string(REPLACE "|" ";" flags "${flags}")
list(REMOVE_ITEM flags "")
file(MAKE_DIRECTORY ${WORK})

# A header's floor is its folder.
set(targets)
set(headers)
list(LENGTH probes count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
    math(EXPR next "${i} + 1")
    list(GET probes ${i} target)
    list(GET probes ${next} header)
    list(APPEND targets ${target})
    list(APPEND headers ${header})
endforeach()

set(faults 0)
set(cases 0)
set(refused 0)
list(LENGTH targets probed)
math(EXPR last "${probed} - 1")
foreach(t RANGE 0 ${last})
    list(GET targets ${t} target)
    list(GET headers ${t} own)
    get_filename_component(own_floor ${own} DIRECTORY)
    string(REPLACE "|" ";" seen "${SEEN_${target}}")
    if(NOT own_floor IN_LIST seen)
        message("${target} declares no view of its own floor ${own_floor} ('${seen}')")
        math(EXPR faults "${faults} + 1")
    endif()
    string(REPLACE "|" ";" includes "${INCLUDES_${target}}")
    set(include_flags)
    foreach(folder IN LISTS includes)
        list(APPEND include_flags -I${folder})
    endforeach()
    # A header not seen is not found either by its floor's path or by its
    # path from the top of the tree.
    set(spellings)
    foreach(header IN LISTS headers)
        list(APPEND spellings ${header} host/modhost/${header})
    endforeach()
    foreach(header IN LISTS spellings)
        string(REGEX REPLACE "^host/modhost/" "" floor_path ${header})
        get_filename_component(floor ${floor_path} DIRECTORY)
        if(floor IN_LIST seen)
            set(expected found)
        else()
            set(expected missing)
        endif()
        if(expected STREQUAL "found" AND NOT header STREQUAL floor_path)
            continue() # only the floor's path is promised for what is seen
        endif()
        string(MAKE_C_IDENTIFIER "${target}_${header}" stem)
        set(probe ${WORK}/${stem}.cpp)
        file(WRITE ${probe} "#include \"${header}\"\n")
        execute_process(
            COMMAND ${COMPILER} ${flags} ${include_flags} -fsyntax-only ${probe}
            RESULT_VARIABLE status
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        math(EXPR cases "${cases} + 1")
        if(expected STREQUAL "missing")
            math(EXPR refused "${refused} + 1")
            string(REGEX MATCH "${header}: No such file|'${header}' file not found" missing
                "${output}")
            if(status EQUAL 0 OR NOT missing)
                message("${target} (floor ${own_floor}, links '${seen}') reaches ${header}:\n${output}")
                math(EXPR faults "${faults} + 1")
            endif()
        elseif(NOT status EQUAL 0)
            message("${target} (floor ${own_floor}) cannot include ${header}:\n${output}")
            math(EXPR faults "${faults} + 1")
        endif()
    endforeach()
endforeach()
if(faults GREATER 0)
    message(FATAL_ERROR "${faults} of ${cases} includes broke the floors")
endif()
message("${cases} includes: each floor's own and linked headers compile, "
    "the ${refused} others, above or beside, are not found")
