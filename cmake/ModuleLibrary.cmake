# sep_add_module_library(<target> SOURCES <files> [LINK <libs>] [OUTPUT_DIRECTORY <dir>])
#
# A module library as hosts load it: named Module.sep, exporting exactly main
# (and, on Windows, recording "Module.sep" as its name in the export table),
# its C++ runtime linked in so that nothing but the C library and system DLLs
# is needed beside it.
function(sep_add_module_library target)
    cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;LINK" ${ARGN})
    add_library(${target} SHARED ${ARG_SOURCES}
        ${PROJECT_SOURCE_DIR}/framework/LibraryAllocation.cpp)
    target_link_libraries(${target} PRIVATE ${ARG_LINK} sep_framework)
    # Nothing may throw out of a module library, and with no exception support
    # in its own sources it carries no exception machinery of the runtime.
    target_compile_options(${target} PRIVATE -fno-exceptions)
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME Module
        SUFFIX .sep
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(ARG_OUTPUT_DIRECTORY)
        set_target_properties(${target} PROPERTIES
            LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
            RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
    endif()
    if(WIN32)
        target_sources(${target} PRIVATE
            ${PROJECT_SOURCE_DIR}/entry/LoadNotification.cpp
            ${PROJECT_SOURCE_DIR}/entry/Module.def)
        target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    else()
        target_link_options(${target} PRIVATE
            -Wl,--version-script=${PROJECT_SOURCE_DIR}/entry/exports.map
            -Wl,-soname,Module.sep
            -Wl,-z,defs
            -static-libgcc -static-libstdc++)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
            ${PROJECT_SOURCE_DIR}/entry/exports.map)
    endif()
endfunction()
