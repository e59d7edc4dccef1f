# Writes a bootable disc image of a guest program at build time (corvane_mkdisc), and a CHD of it
# when Debian's chdman is present.
#
#   corvane_disc_image(<target> PROGRAM <guest program> OUT <stem>
#                      [VOLUME <id>] [FILES <DISC_NAME=host_path>...] [CDDA <host path>] [CHD])
#
# makes the target <target> that writes <stem>.cue and <stem>.bin: an ISO 9660 data track with the
# program's PS-X EXE in the root as "SZZZ_123.45", a SYSTEM.CNF that boots it, and the FILES (a
# DISC_NAME ending in ".XA" is an XA file of 2,336-byte records), then CDDA as an audio track of
# raw 44.1 kHz 16-bit stereo samples. With CHD, also <stem>.chd. The paths are the global
# properties CORVANE_DISC_<target>_CUE and CORVANE_DISC_<target>_CHD (empty without chdman). Without
# the cross compiler nothing is made.
include_guard(GLOBAL)
find_program(CORVANE_CHDMAN chdman)

set(CORVANE_DISC_BOOT_NAME "SZZZ_123.45")

function(corvane_disc_image target)
    cmake_parse_arguments(ARG "CHD" "PROGRAM;OUT;VOLUME;CDDA" "FILES" ${ARGN})
    set(cue ${ARG_OUT}.cue)
    set(chd)
    if(ARG_CHD AND CORVANE_CHDMAN)
        set(chd ${ARG_OUT}.chd)
    endif()
    set_property(GLOBAL PROPERTY CORVANE_DISC_${target}_CUE ${cue})
    set_property(GLOBAL PROPERTY CORVANE_DISC_${target}_CHD "${chd}")
    if(NOT CORVANE_GUEST_TOOLCHAIN)
        return()
    endif()
    if(NOT ARG_VOLUME)
        set(ARG_VOLUME CORVANE)
    endif()
    get_property(exe GLOBAL PROPERTY CORVANE_GUEST_${ARG_PROGRAM}_EXE)
    set(args --out ${ARG_OUT} --volume ${ARG_VOLUME} --boot ${exe}=${CORVANE_DISC_BOOT_NAME})
    set(depends ${exe})
    foreach(entry ${ARG_FILES})
        string(FIND "${entry}" "=" eq)
        if(eq LESS 1)
            message(FATAL_ERROR "corvane_disc_image(${target}): '${entry}' is not DISC_NAME=host_path")
        endif()
        string(SUBSTRING "${entry}" 0 ${eq} disc_name)
        math(EXPR after "${eq} + 1")
        string(SUBSTRING "${entry}" ${after} -1 host)
        list(APPEND args --file ${host}=${disc_name})
        list(APPEND depends ${host})
    endforeach()
    if(ARG_CDDA)
        list(APPEND args --audio ${ARG_CDDA})
        list(APPEND depends ${ARG_CDDA})
    endif()
    get_filename_component(out_dir ${ARG_OUT} DIRECTORY)
    set(outputs ${cue} ${ARG_OUT}.bin)
    set(chd_command)
    if(chd)
        list(APPEND outputs ${chd})
        set(chd_command COMMAND ${CORVANE_CHDMAN} createcd -f -i ${cue} -o ${chd})
    endif()
    add_custom_command(OUTPUT ${outputs}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        COMMAND corvane_mkdisc ${args}
        ${chd_command}
        DEPENDS ${depends} corvane_mkdisc
        COMMENT "Disc ${target}: writing ${ARG_OUT}.cue"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${outputs})
    add_dependencies(${target} ${ARG_PROGRAM})
endfunction()
