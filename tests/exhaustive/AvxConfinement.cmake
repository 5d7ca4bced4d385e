# Every instruction of the module library: AVX ones (VEX-encoded, on xmm or
# ymm registers) may stand only in convertAvx, the kernel reached after the
# processor said it runs AVX. Anywhere else they would fault on an SSE2-only
# processor, for instance through an inline function the linker took from
# the AVX kernel's file or a compiler flag that enables AVX for everything.
# It also fails when convertAvx shows none: then the listing was not read.
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<Module.sep> -DLISTING=<file> -P AvxConfinement.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
    OUTPUT_FILE ${LISTING} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot disassemble ${LIBRARY}")
endif()

# Function labels ("0001a2b0 <name>:") and VEX instructions only.
file(STRINGS ${LISTING} lines REGEX "^[0-9a-f]+ <.*>:$|\tv[a-z0-9]+ .*%[xy]mm")
set(function "")
set(inKernel 0)
set(outside "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
        set(function "${CMAKE_MATCH_1}")
    elseif(function MATCHES "convertAvx")
        math(EXPR inKernel "${inKernel} + 1")
    else()
        list(APPEND outside "${function}")
    endif()
endforeach()

list(REMOVE_DUPLICATES outside)
if(outside)
    message(FATAL_ERROR "AVX instructions outside convertAvx, in: ${outside}")
endif()
if(inKernel EQUAL 0)
    message(FATAL_ERROR "no AVX instruction found in convertAvx: the listing was not understood")
endif()
message(STATUS "${inKernel} AVX instructions, all in convertAvx")
