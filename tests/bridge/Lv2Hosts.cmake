# The bridge as LV2 hosts nobody here wrote run it: bundles written by
# `modhost lv2`, checked and run by the machine's LV2 tools.
#
#   cmake -DCHECK=<validate|apply|file|ecasound|bench> -DMODHOST=<command> -DLIBRARIES=<libs>
#         -DTARGET=<linux-i386|windows-i686> -DWORK=<folder> -P Lv2Hosts.cmake
#
# MODHOST is the command that runs modhost (with `wine` before it for the
# Windows target), LIBRARIES the module libraries to bundle (the first the
# tempo module, then gain and burst), TARGET the libraries' target, WORK a
# folder of this check's own.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/lv2)
# The hosts look for plug-ins in these bundles only.
set(ENV{LV2_PATH} ${WORK}/lv2)

# Wine itself has been seen to die of a signal while it starts a program
# (twice in nine runs of these checks, each time with other Wine tests
# running beside them): a command run by wine that ends by a signal rather than an
# exit code is run once more, and says so. An exit code is never retried.
function(run_checked)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    list(GET ARGN 0 program)
    if(program STREQUAL "wine" AND NOT code MATCHES "^[0-9]+$")
        message(STATUS "wine ended by '${code}'; once more: ${ARGN}")
        execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    endif()
    if(NOT code EQUAL 0)
        message(FATAL_ERROR "${ARGN}\nexit ${code}\n${out}\n${err}")
    endif()
    set(run_out "${out}${err}" PARENT_SCOPE)
endfunction()

# Bundles DIR from LIB, with the options after; the plug-in's URI is the
# second line of its port table.
function(bundle lib dir uri_var)
    run_checked(${MODHOST} lv2 ${lib} ${dir} ${ARGN})
    file(STRINGS ${dir}/bridge.ports lines)
    list(GET lines 1 line)
    string(REGEX REPLACE "^uri " "" uri "${line}")
    set(${uri_var} ${uri} PARENT_SCOPE)
endfunction()

# The samples of a WAV file as hex digits: the bytes of its data chunk.
function(wav_samples path out_var)
    file(READ ${path} hex HEX)
    string(FIND "${hex}" "64617461" at)
    math(EXPR odd "${at} % 2")
    if(at LESS 0 OR odd)
        message(FATAL_ERROR "${path} has no data chunk")
    endif()
    math(EXPR start "${at} + 16")
    string(SUBSTRING "${hex}" ${start} -1 samples)
    set(${out_var} "${samples}" PARENT_SCOPE)
endfunction()

list(GET LIBRARIES 0 tempo)
list(GET LIBRARIES 1 gain)

if(CHECK STREQUAL "validate")
    # Each library once as it is, and the tempo module with CV ports.
    set(index 0)
    foreach(lib ${LIBRARIES})
        bundle(${lib} ${WORK}/lv2/module${index}.lv2 uri)
        math(EXPR index "${index} + 1")
    endforeach()
    run_checked(${MODHOST} lv2 --cv ${tempo} ${WORK}/lv2/cv.lv2)
    # The tempo and MIDI ports.
    run_checked(${MODHOST} lv2 --tempo BPM --midi ${tempo} ${WORK}/lv2/data.lv2)
    # The URI names the module and the target, never the library's path:
    # a copy elsewhere gives the same, a Windows bundle beside a Linux one
    # another.
    file(MAKE_DIRECTORY ${WORK}/elsewhere)
    file(COPY ${tempo} DESTINATION ${WORK}/elsewhere)
    get_filename_component(tempo_name ${tempo} NAME)
    bundle(${tempo} ${WORK}/first.lv2 first_uri)
    bundle(${WORK}/elsewhere/${tempo_name} ${WORK}/second.lv2 second_uri)
    if(NOT first_uri STREQUAL "urn:sep:module:${TARGET}:Velmor%20Time" OR
        NOT second_uri STREQUAL first_uri)
        message(FATAL_ERROR "the tempo module's URIs: ${first_uri}, ${second_uri}")
    endif()
    file(GLOB ttl ${WORK}/lv2/*.lv2/*.ttl)
    run_checked(lv2_validate ${ttl})
    if(NOT run_out MATCHES "Found 0 errors" OR run_out MATCHES "[Ww]arning|[^ ]error:")
        message(FATAL_ERROR "lv2_validate found faults in the bundles:\n${run_out}")
    endif()
    file(READ ${WORK}/lv2/cv.lv2/module.ttl cv)
    if(NOT cv MATCHES "lv2:CVPort" OR cv MATCHES "lv2:AudioPort")
        message(FATAL_ERROR "--cv did not make the streams CV ports:\n${cv}")
    endif()
    file(READ ${WORK}/lv2/data.lv2/module.ttl data)
    if(NOT data MATCHES "atom:supports time:Position" OR NOT data MATCHES "atom:supports midi:MidiEvent"
        OR data MATCHES "InputPort , lv2:AudioPort")
        message(FATAL_ERROR "--tempo BPM --midi gave no tempo and MIDI ports:\n${data}")
    endif()
    # What a catalogue shows, as lilv reads it (the LV2 classes are the
    # system's): the class, and the maintainer from the about text.
    set(ENV{LV2_PATH} ${WORK}/catalogue:/usr/lib/lv2)
    list(GET LIBRARIES 2 burst)
    bundle(${tempo} ${WORK}/catalogue/velmor.lv2 first_uri)
    # The burst example takes data events: it gets a MIDI input unasked, and
    # none with --no-midi; the tempo and gain modules take none.
    bundle(${burst} ${WORK}/catalogue/burst.lv2 burst_uri)
    bundle(${burst} ${WORK}/no-midi.lv2 no_midi_uri --no-midi)
    foreach(table catalogue/burst.lv2:1 no-midi.lv2:0 lv2/module0.lv2:0 lv2/module1.lv2:0)
        string(REPLACE ":" ";" table "${table}")
        list(GET table 0 folder)
        list(GET table 1 expected)
        file(STRINGS ${WORK}/${folder}/bridge.ports midi REGEX "^midi$")
        list(LENGTH midi count)
        if(NOT count EQUAL expected)
            message(FATAL_ERROR "${folder} has ${count} MIDI inputs, not ${expected}")
        endif()
    endforeach()
    run_checked(lv2info ${first_uri})
    foreach(expected "Class: +Utility Plugin" "Author: +the Velmor Time authors"
            "Author Email: +mailto:velmor@example.org"
            "Author Homepage: +https://velmor.example.org/")
        if(NOT run_out MATCHES "${expected}")
            message(FATAL_ERROR "lv2info shows no '${expected}':\n${run_out}")
        endif()
    endforeach()
    run_checked(lv2info ${burst_uri})
    if(NOT run_out MATCHES "Class: +Instrument Plugin")
        message(FATAL_ERROR "the burst example with a MIDI input is no instrument:\n${run_out}")
    endif()
    file(READ ${WORK}/lv2/module0.lv2/module.ttl ttl)
    if(NOT ttl MATCHES "lv2:minorVersion 1 ;\n    lv2:microVersion 0 ;")
        message(FATAL_ERROR "the tempo module's version 1.0 is not in module.ttl:\n${ttl}")
    endif()
    return()
endif()

bundle(${tempo} ${WORK}/lv2/velmor.lv2 uri)
if(CHECK STREQUAL "apply" OR CHECK STREQUAL "file" OR CHECK STREQUAL "ecasound")
    # The bundle where a user may keep it: under a name in CJK characters,
    # which the Windows helper must load its library from.
    set(bundle_dir "${WORK}/lv2/音色 velmor.lv2")
    file(RENAME ${WORK}/lv2/velmor.lv2 "${bundle_dir}")
endif()

if(CHECK STREQUAL "bench")
    set(index 0)
    foreach(lib ${LIBRARIES})
        bundle(${lib} ${WORK}/lv2/module${index}.lv2 module_uri)
        math(EXPR index "${index} + 1")
        foreach(block 1 64 4096)
            run_checked(lv2bench -b ${block} -n 8192 ${module_uri})
        endforeach()
    endforeach()
    return()
endif()

# Tempos from -10 to 400 BPM (0 and below give 0) as a float WAV, written by
# the gain example at 100 %. ecasound writes a float file's samples clipped
# to -1 to 1, as a sound card would get them: for it the tempos start at 10
# BPM, below which a whole note's delay time is more than 1.
set(frames 5000)
if(CHECK STREQUAL "ecasound")
    set(tempos 10:400)
else()
    set(tempos -10:400)
endif()
run_checked(${MODHOST} render ${gain} --set in=ramp:${tempos} --frames ${frames} --rate 48000
    --out out=${WORK}/tempos.wav)

# quantize and dotted, as control values, and the block ecasound runs the
# case in.
set(cases "0 0 1" "1 1 64" "3 0 256" "4 1 1024" "6 0 4096")
foreach(case ${cases})
    separate_arguments(values UNIX_COMMAND "${case}")
    list(GET values 0 quantize)
    list(GET values 1 dotted)
    list(GET values 2 block)
    set(expected ${WORK}/expected-${quantize}-${dotted}.wav)
    set(got ${WORK}/got-${quantize}-${dotted}.wav)
    run_checked(${MODHOST} render ${tempo} --set BPM=file:${WORK}/tempos.wav
        --set quantize=${quantize} --set dotted=${dotted} --frames ${frames} --rate 48000
        --out "delay time=${expected}")
    if(CHECK STREQUAL "apply")
        # One frame per run.
        run_checked(lv2apply -i ${WORK}/tempos.wav -o ${got} -c quantize ${quantize}
            -c dotted ${dotted} ${uri})
    elseif(CHECK STREQUAL "file")
        # 512-frame blocks.
        run_checked(lv2file -i ${WORK}/tempos.wav -o ${got} --ignore-clipping
            -p quantize:${quantize} -p dotted:${dotted} ${uri})
    elseif(CHECK STREQUAL "ecasound")
        # The controls in port order, after the URI.
        run_checked(ecasound -q -f:f32_le,1,48000 -b:${block} -i ${WORK}/tempos.wav -o ${got}
            -elv2:${uri},${quantize},${dotted})
    else()
        message(FATAL_ERROR "no check named '${CHECK}'")
    endif()
    wav_samples(${expected} want)
    wav_samples(${got} have)
    string(LENGTH "${want}" length)
    math(EXPR digits "${frames} * 8")
    if(NOT length EQUAL digits)
        math(EXPR bytes "${length} / 2")
        message(FATAL_ERROR "modhost render wrote ${bytes} bytes of samples")
    endif()
    if(NOT have STREQUAL want)
        message(FATAL_ERROR "quantize ${quantize}, dotted ${dotted}: ${got} differs from ${expected}")
    endif()
endforeach()

# A library the helper cannot load fails the plug-in's instantiate: the host
# exits with an error, and the bridge's line names the library. (ecasound
# takes no failed instantiate: it ends with a fault of its own.)
if(CHECK STREQUAL "ecasound")
    return()
endif()
file(WRITE "${bundle_dir}/Module.sep" "not a library\n")
if(CHECK STREQUAL "apply")
    set(host lv2apply -i ${WORK}/tempos.wav -o ${WORK}/broken.wav ${uri})
else()
    set(host lv2file -i ${WORK}/tempos.wav -o ${WORK}/broken.wav ${uri})
endif()
execute_process(COMMAND ${host} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(code EQUAL 0)
    message(FATAL_ERROR "${host} exited 0 with a library that cannot be loaded:\n${out}${err}")
endif()
string(FIND "${out}${err}" "${bundle_dir}/Module.sep" named)
if(named LESS 0)
    message(FATAL_ERROR "the bridge's message does not name ${bundle_dir}/Module.sep:\n${out}${err}")
endif()
