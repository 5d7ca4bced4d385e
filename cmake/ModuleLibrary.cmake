# sep_add_module_library(<target> SOURCES <files> [LINK <libs>] [OUTPUT_DIRECTORY <dir>])
#
# A module library as hosts load it: named Module.sep, exporting exactly main
# (and, on Windows, recording "Module.sep" as its name in the export table),
# its C++ runtime linked in so that nothing but the C library and system DLLs
# is needed beside it. Its sources define the export with SEP_MODULE_ENTRY.
#
# Every library is called Module.sep, so each gets a folder of its own:
# <build>/<target>/Module.sep unless OUTPUT_DIRECTORY names another.
#
# The same function serves this source tree and an installed SDK: whoever
# includes this file names, once, the framework to link and the files every
# library is built with (sep_module_library_files).

# sep_module_library_files(FRAMEWORK <target> ALLOCATION <file> MARK <file>
#                          EXPORT_MAP <file> LOAD_NOTIFICATION <file>
#                          EXPORT_DEFINITION <file>)
function(sep_module_library_files)
    set(names FRAMEWORK ALLOCATION MARK EXPORT_MAP LOAD_NOTIFICATION EXPORT_DEFINITION)
    cmake_parse_arguments(ARG "" "${names}" "" ${ARGN})
    foreach(name IN LISTS names)
        if(NOT ARG_${name})
            message(FATAL_ERROR "sep_module_library_files: ${name} is missing")
        endif()
        set_property(GLOBAL PROPERTY SEP_MODULE_LIBRARY_${name} "${ARG_${name}}")
    endforeach()
endfunction()

function(sep_add_module_library target)
    cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;LINK" ${ARGN})
    foreach(name FRAMEWORK ALLOCATION MARK EXPORT_MAP LOAD_NOTIFICATION EXPORT_DEFINITION)
        get_property(${name} GLOBAL PROPERTY SEP_MODULE_LIBRARY_${name})
    endforeach()
    if(NOT FRAMEWORK)
        message(FATAL_ERROR "sep_add_module_library: no framework named (sep_module_library_files)")
    endif()
    if(NOT ARG_OUTPUT_DIRECTORY)
        set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${target})
    endif()

    add_library(${target} SHARED ${ARG_SOURCES} ${ALLOCATION} ${MARK})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} ${FRAMEWORK})
    # Nothing may throw out of a module library, and with no exception support
    # in its own sources it carries no exception machinery of the runtime.
    target_compile_options(${target} PRIVATE -fno-exceptions)
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME Module
        SUFFIX .sep
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
        RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
        ARCHIVE_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
    if(WIN32)
        target_sources(${target} PRIVATE ${LOAD_NOTIFICATION} ${EXPORT_DEFINITION})
        target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    else()
        target_link_options(${target} PRIVATE
            -Wl,--version-script=${EXPORT_MAP}
            -Wl,-soname,Module.sep
            -Wl,-z,defs
            -static-libgcc -static-libstdc++)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${EXPORT_MAP})
    endif()
endfunction()
