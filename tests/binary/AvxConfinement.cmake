# Every instruction of the module library: the wide ones may stand only in
# the kernels reached after the processor said it runs them. VEX-encoded
# instructions (AVX, on xmm or ymm registers) only in convertAvx and
# convertAvx2; AVX2 and fused multiply-add ones only in convertAvx2, since
# convertAvx runs on processors with AVX alone. Anywhere else they would
# fault on an older processor, for instance through an inline function the
# linker took from a kernel's file or a compiler flag that enables them for
# everything. It also fails when a kernel shows none of its instructions:
# then the listing was not read.
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<Module.sep> -DLISTING=<file> -P AvxConfinement.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
    OUTPUT_FILE ${LISTING} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot disassemble ${LIBRARY}")
endif()

# Function labels ("0001a2b0 <name>:") and VEX instructions only.
file(STRINGS ${LISTING} lines REGEX "^[0-9a-f]+ <.*>:$|\tv[a-z0-9]+ .*%[xy]mm")

# AVX2 and FMA: fused multiply-adds, integer operations on ymm registers
# (AVX has the permutes vpermilps/pd and vperm2f128 there), the 128-bit
# lane moves and permutes of integers, gathers, per-element shifts, and
# broadcasts from a register.
function(is_avx2 line result)
    set(found 0)
    if(line MATCHES "\tvf(n)?m(add|sub)"
       OR (line MATCHES "\tvp[a-z0-9]+ .*%ymm" AND NOT line MATCHES "\tvperm(il|2f128)")
       OR line MATCHES "\tv(extracti128|inserti128|perm2i128|broadcasti128|pblendd|pbroadcast|p?gather|pmaskmov|ps[lr][la]v)"
       OR line MATCHES "\tvbroadcasts[sd] +%xmm")
        set(found 1)
    endif()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

set(function "")
set(avxCount 0)
set(avx2Count 0)
set(outside "")
set(avx2InAvx "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
        set(function "${CMAKE_MATCH_1}")
        continue()
    endif()
    is_avx2("${line}" avx2)
    if(function MATCHES "convertAvx2")
        if(avx2)
            math(EXPR avx2Count "${avx2Count} + 1")
        endif()
    elseif(function MATCHES "convertAvx")
        math(EXPR avxCount "${avxCount} + 1")
        if(avx2)
            list(APPEND avx2InAvx "${line}")
        endif()
    else()
        list(APPEND outside "${function}")
    endif()
endforeach()

list(REMOVE_DUPLICATES outside)
if(outside)
    message(FATAL_ERROR "wide instructions outside convertAvx and convertAvx2, in: ${outside}")
endif()
if(avx2InAvx)
    message(FATAL_ERROR "AVX2 or FMA instructions in convertAvx: ${avx2InAvx}")
endif()
if(avxCount EQUAL 0 OR avx2Count EQUAL 0)
    message(FATAL_ERROR "${avxCount} AVX instructions in convertAvx, ${avx2Count} AVX2 and FMA "
                        "instructions in convertAvx2: the listing was not understood")
endif()
message(STATUS "${avxCount} AVX instructions in convertAvx, ${avx2Count} AVX2 and FMA "
               "instructions in convertAvx2, none elsewhere")
