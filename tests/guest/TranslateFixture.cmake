# Translates guest fixture programs into generated units (corvane_fixture_translator).
#
#   corvane_translate_fixture(<target> PROGRAM <guest program> MODE game|bios [UNITS <n>]
#                             [SHELL <guest program>])
#
# makes the static library <target> of the generated units of a program declared with
# corvane_guest_program: in game mode the code units "SZZZ_123.45_full_NN.cpp" (UNITS of them,
# default 2) and "SZZZ_123.45_dispatch.cpp"; in BIOS mode the program is a ROM (linked with load
# addresses in 0xBFC00000-0xBFC7FFFF, NO_EXE), which is first written as a 512 KiB image, and the
# units are "OpenBIOS_full.cpp" and "OpenBIOS_dispatch.cpp"; SHELL names a shell linked on its own
# that the ROM holds as bytes, translated with it. The units and the ROM image lie in
# ${CMAKE_CURRENT_BINARY_DIR}/translated/<target>/; the ROM's path is the global property
# CORVANE_TRANSLATED_<target>_ROM.
#
#   corvane_translated_use(<test target> <translated target>...)
#
# links whole translated libraries into a test, so that their tables take the place of the empty
# ones the runtime links otherwise, and gives it the string macros CORVANE_TRANSLATED_DIR_<target>
# and CORVANE_TRANSLATED_ROM_<target>. Without the cross compiler nothing is translated or linked
# (the test skips through CORVANE_GUEST_TOOLCHAIN, see corvane_guest_use).

find_program(CORVANE_GUEST_OBJCOPY mipsel-linux-gnu-objcopy)

function(corvane_translate_fixture target)
    cmake_parse_arguments(ARG "" "PROGRAM;MODE;UNITS;SHELL" "" ${ARGN})
    get_property(elf GLOBAL PROPERTY CORVANE_GUEST_${ARG_PROGRAM}_ELF)
    if(NOT elf)
        message(FATAL_ERROR "corvane_translate_fixture(${target}): no guest program ${ARG_PROGRAM} (declare it first)")
    endif()
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/translated/${target})
    set(rom ${out_dir}/rom.bin)
    set_property(GLOBAL PROPERTY CORVANE_TRANSLATED_${target}_DIR ${out_dir})
    set_property(GLOBAL PROPERTY CORVANE_TRANSLATED_${target}_ROM ${rom})
    if(NOT CORVANE_GUEST_TOOLCHAIN)
        return()
    endif()

    set(units)
    if(ARG_MODE STREQUAL "game")
        if(NOT ARG_UNITS)
            set(ARG_UNITS 2)
        endif()
        math(EXPR last "${ARG_UNITS} - 1")
        foreach(u RANGE ${last})
            if(u LESS 10)
                set(u 0${u})
            endif()
            list(APPEND units ${out_dir}/SZZZ_123.45_full_${u}.cpp)
        endforeach()
        list(APPEND units ${out_dir}/SZZZ_123.45_dispatch.cpp)
        add_custom_command(OUTPUT ${units}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
            COMMAND corvane_fixture_translator --mode game --elf ${elf} --out ${out_dir} --units ${ARG_UNITS}
            DEPENDS ${elf} corvane_fixture_translator
            COMMENT "Translating ${ARG_PROGRAM} (game mode)"
            VERBATIM)
    elseif(ARG_MODE STREQUAL "bios")
        if(NOT CORVANE_GUEST_OBJCOPY)
            message(FATAL_ERROR "corvane_translate_fixture(${target}): mipsel-linux-gnu-objcopy not found")
        endif()
        set(units ${out_dir}/OpenBIOS_full.cpp ${out_dir}/OpenBIOS_dispatch.cpp)
        set(shell_args)
        set(shell_elf)
        if(ARG_SHELL)
            get_property(shell_elf GLOBAL PROPERTY CORVANE_GUEST_${ARG_SHELL}_ELF)
            set(shell_args --shell ${shell_elf})
        endif()
        add_custom_command(OUTPUT ${rom} ${units}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
            COMMAND ${CORVANE_GUEST_OBJCOPY} -O binary ${elf} ${rom}
            COMMAND corvane_fixture_translator --mode bios --elf ${elf} --rom ${rom} ${shell_args} --out ${out_dir}
            DEPENDS ${elf} ${shell_elf} corvane_fixture_translator
            COMMENT "Translating ${ARG_PROGRAM} (BIOS mode)"
            VERBATIM)
    else()
        message(FATAL_ERROR "corvane_translate_fixture(${target}): MODE must be game or bios")
    endif()
    add_custom_target(${target}_units DEPENDS ${units})
    add_dependencies(${target}_units ${ARG_PROGRAM} ${ARG_SHELL})
    add_library(${target} STATIC ${units})
    target_link_libraries(${target} PUBLIC corvane_runtime)
    # The generated units must compile warning-free, like the product's.
    target_compile_options(${target} PRIVATE -Werror)
    add_dependencies(${target} ${target}_units)
endfunction()

function(corvane_translated_use test_target)
    foreach(translated ${ARGN})
        get_property(dir GLOBAL PROPERTY CORVANE_TRANSLATED_${translated}_DIR)
        get_property(rom GLOBAL PROPERTY CORVANE_TRANSLATED_${translated}_ROM)
        if(NOT dir)
            message(FATAL_ERROR "corvane_translated_use: no translated fixture ${translated} (declare it first)")
        endif()
        target_compile_definitions(${test_target} PRIVATE
            CORVANE_TRANSLATED_DIR_${translated}="${dir}" CORVANE_TRANSLATED_ROM_${translated}="${rom}")
        if(CORVANE_GUEST_TOOLCHAIN)
            target_link_libraries(${test_target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${translated}>")
        endif()
    endforeach()
endfunction()
