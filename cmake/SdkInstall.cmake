# The SDK of one target, as cmake --install (and ./dev sdk, once per target)
# lays it out under the prefix:
#
#   include/sep/                    the public headers (<sep/ModuleBase.h>, <sep/abi/...>)
#   lib/                            the framework built for this target
#   lib/cmake/SepFramework/         the package: sep::framework, sep_add_module_library
#   share/sep/toolchain.cmake       this target's toolchain file
#   share/sep/library/              what every module library is built with around its
#                                   own sources: the allocation functions, the library's
#                                   mark, the load notification and the export lists
#   share/sep/examples/             the example modules, each buildable where it lies
#   share/doc/sep/                  the documents: README.md (the author's guide,
#                                   examples/README.md), lifecycle/ (one page per point of
#                                   an instance's life) and modhost.md (modhost's manual)
#   bin/modhost                     the host and validator (modhost.exe on Windows)
#   bin/sep-bridge-helper           the LV2 bridge's helper (.exe on Windows) and its
#   bin/sep_lv2_shell.so            shell, a 64-bit Linux library: modhost lv2 copies
#                                   both from beside itself into each bundle it writes
#   share/man/man1/modhost.1        modhost's manual page and its bash completion, made
#   share/bash-completion/completions/modhost
#                                   from its --help as it is built (Linux only: the
#                                   Windows modhost runs under Wine, as modhost.exe)
include(CMakePackageConfigHelpers)

set(SEP_PACKAGE_DIR lib/cmake/SepFramework)

install(DIRECTORY
    ${PROJECT_SOURCE_DIR}/framework/abi/include/sep
    ${PROJECT_SOURCE_DIR}/framework/include/sep
    DESTINATION include)
install(TARGETS sep_abi sep_framework sep_module_library EXPORT SepFrameworkTargets
    ARCHIVE DESTINATION lib
    INCLUDES DESTINATION include)
install(TARGETS modhost EXPORT SepFrameworkTargets RUNTIME DESTINATION bin)
# Built wherever the bridge is (not in the sanitized presets). The shell is
# the machine's own 64-bit library: installed as it is, never stripped with
# this target's tools.
if(TARGET sep-bridge-helper)
    install(TARGETS sep-bridge-helper RUNTIME DESTINATION bin)
    install(FILES ${CMAKE_BINARY_DIR}/sep_lv2_shell.so DESTINATION bin)
endif()
if(NOT WIN32 AND NOT SEP_SANITIZED)
    # Made by host/modhost/CMakeLists.txt when modhost is linked.
    install(FILES ${CMAKE_BINARY_DIR}/share/man/man1/modhost.1 DESTINATION share/man/man1)
    install(FILES ${CMAKE_BINARY_DIR}/share/bash-completion/completions/modhost
        DESTINATION share/bash-completion/completions)
endif()
install(EXPORT SepFrameworkTargets NAMESPACE sep:: DESTINATION ${SEP_PACKAGE_DIR})

install(FILES
    ${PROJECT_SOURCE_DIR}/framework/library/LibraryAllocation.cpp
    ${PROJECT_SOURCE_DIR}/framework/library/LibraryMark.cpp
    ${PROJECT_SOURCE_DIR}/framework/library/LoadNotification.cpp
    ${PROJECT_SOURCE_DIR}/framework/library/Module.def
    ${PROJECT_SOURCE_DIR}/framework/library/exports.map
    DESTINATION ${SEP_LIBRARY_FILES_DIR})
install(FILES ${CMAKE_TOOLCHAIN_FILE} DESTINATION share/sep RENAME toolchain.cmake)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/gain ${PROJECT_SOURCE_DIR}/examples/burst
    DESTINATION share/sep/examples)
# The guide's links to its pages are relative, so the pages keep their folder.
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md DESTINATION share/doc/sep)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/lifecycle DESTINATION share/doc/sep)
install(FILES ${PROJECT_SOURCE_DIR}/host/modhost/README.md
    DESTINATION share/doc/sep RENAME modhost.md)

# The package refuses, at configure, a build of another target than its own,
# naming the toolchain file to configure with.
if(WIN32)
    set(SEP_SDK_TARGET windows-i686)
else()
    set(SEP_SDK_TARGET linux-i386)
endif()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/SepFrameworkConfig.cmake.in
    ${CMAKE_BINARY_DIR}/SepFrameworkConfig.cmake
    INSTALL_DESTINATION ${SEP_PACKAGE_DIR})
# The version file takes any build: the package itself tells a build of the
# wrong width or system what to configure with, which a version file cannot.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/SepFrameworkConfigVersion.cmake
    COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
    ${CMAKE_BINARY_DIR}/SepFrameworkConfig.cmake
    ${CMAKE_BINARY_DIR}/SepFrameworkConfigVersion.cmake
    DESTINATION ${SEP_PACKAGE_DIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/ModuleLibrary.cmake
    DESTINATION ${SEP_PACKAGE_DIR} RENAME SepModuleLibrary.cmake)
