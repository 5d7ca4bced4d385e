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
# The same function serves this source tree and an installed SDK: each
# defines sep::module_library, what every library is built with around its
# own sources (framework/library/ here).

function(sep_add_module_library target)
    cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;LINK" ${ARGN})
    if(NOT TARGET sep::module_library)
        message(FATAL_ERROR "sep_add_module_library: no sep::module_library (find_package(SepFramework))")
    endif()
    if(NOT ARG_OUTPUT_DIRECTORY)
        set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${target})
    endif()

    add_library(${target} SHARED ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} sep::module_library)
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
endfunction()
