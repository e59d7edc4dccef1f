# Builds MIPS fixture programs with Debian's mipsel cross compiler.
#
#   corvane_guest_program(<name> SOURCES <.c/.S files>...
#                         [LINKER_SCRIPT <script>]  default: runtime/guest.ld (text at 0x80010000)
#                         [NO_RUNTIME]              leave out our start-up code and small runtime
#                         [NO_EXE]                  build the ELF only (e.g. a ROM image)
#                         [NO_MIPS1_CHECK]          for a program that keeps data in its text
#                         [INCLUDE_DIRS <dirs>...] [DEFINES <NAME=VALUE>...] [FLAGS <extra flags>...]
#                         [LINK_DEPENDS <files>...]  files the link reads besides the objects)
#
# creates the target <name> (built with ALL) that links <name>.elf, checks that it holds only MIPS I
# instructions (corvane_mips1_check) and wraps it as <name>.exe (corvane_mkexe). The paths are the
# target properties GUEST_ELF and GUEST_EXE, the variables <name>_ELF and <name>_EXE in the caller's
# scope, and the global properties CORVANE_GUEST_<name>_ELF / _EXE. They are set even without the
# cross compiler (CORVANE_GUEST_TOOLCHAIN is then OFF and no target is made), so tests can still be
# registered and skip.
#
#   corvane_guest_use(<test target> <program>...)
#
# makes a test depend on programs and gives it CORVANE_GUEST_TOOLCHAIN (0/1) and the string macros
# CORVANE_GUEST_ELF_<program> and CORVANE_GUEST_EXE_<program>; see guest_toolchain.h.
#
# Assembly sources (.S) go through the C preprocessor and then gas; a file that starts with
# `.set noreorder` keeps its exact instruction order (gas then neither fills delay slots nor adds
# load-delay nops). C is compiled with the flags below; Debian's cross libgcc is MIPS32r2, so nothing
# of it is linked and runtime/ supplies 64-bit division, memcpy and memset.
#
# Every folder that declares or uses guest programs includes this file; it only sets variables and
# defines functions, so including it again is harmless.

find_program(CORVANE_GUEST_CC mipsel-linux-gnu-gcc)
if(CORVANE_GUEST_CC)
    set(CORVANE_GUEST_TOOLCHAIN ON)
else()
    set(CORVANE_GUEST_TOOLCHAIN OFF)
    get_property(reported GLOBAL PROPERTY CORVANE_GUEST_MISSING_REPORTED)
    if(NOT reported)
        message(STATUS "mipsel-linux-gnu-gcc not found: guest fixture programs are not built and guest tests skip")
        set_property(GLOBAL PROPERTY CORVANE_GUEST_MISSING_REPORTED ON)
    endif()
endif()

set(CORVANE_GUEST_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CORVANE_GUEST_CFLAGS -march=r3000 -mabi=32 -mno-abicalls -fno-pic -G0 -msoft-float -ffreestanding
    -nostdlib -O2 -Wall -Wextra)
set(CORVANE_GUEST_LDFLAGS -nostdlib -no-pie -static -Wl,--build-id=none)
set(CORVANE_GUEST_RUNTIME_SOURCES
    ${CORVANE_GUEST_SOURCE_DIR}/runtime/crt0.S
    ${CORVANE_GUEST_SOURCE_DIR}/runtime/divdi3.c
    ${CORVANE_GUEST_SOURCE_DIR}/runtime/memory.c)
# The runtime's own memcpy and memset must not be turned back into calls to themselves.
set(CORVANE_GUEST_RUNTIME_CFLAGS -fno-tree-loop-distribute-patterns)

function(corvane_guest_program name)
    cmake_parse_arguments(ARG "NO_RUNTIME;NO_EXE;NO_MIPS1_CHECK" "LINKER_SCRIPT" "SOURCES;INCLUDE_DIRS;DEFINES;FLAGS;LINK_DEPENDS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "corvane_guest_program(${name}): no SOURCES")
    endif()
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/guest/${name})
    set(elf ${out_dir}/${name}.elf)
    set(exe ${out_dir}/${name}.exe)
    set(${name}_ELF ${elf} PARENT_SCOPE)
    set(${name}_EXE ${exe} PARENT_SCOPE)
    set_property(GLOBAL PROPERTY CORVANE_GUEST_${name}_ELF ${elf})
    set_property(GLOBAL PROPERTY CORVANE_GUEST_${name}_EXE ${exe})
    if(NOT CORVANE_GUEST_TOOLCHAIN)
        return()
    endif()

    if(NOT ARG_LINKER_SCRIPT)
        set(ARG_LINKER_SCRIPT ${CORVANE_GUEST_SOURCE_DIR}/runtime/guest.ld)
    endif()
    get_filename_component(ARG_LINKER_SCRIPT ${ARG_LINKER_SCRIPT} ABSOLUTE)
    set(sources)
    foreach(src ${ARG_SOURCES})
        get_filename_component(src ${src} ABSOLUTE)
        list(APPEND sources ${src})
    endforeach()
    if(NOT ARG_NO_RUNTIME)
        list(APPEND sources ${CORVANE_GUEST_RUNTIME_SOURCES})
    endif()

    # Ninja makes the folders of a command's outputs itself; Makefile generators do not.
    file(MAKE_DIRECTORY ${out_dir}/obj)

    set(common ${CORVANE_GUEST_CFLAGS} ${ARG_FLAGS})
    foreach(dir ${ARG_INCLUDE_DIRS})
        get_filename_component(dir ${dir} ABSOLUTE)
        list(APPEND common -I${dir})
    endforeach()
    list(APPEND common -I${CORVANE_GUEST_SOURCE_DIR}/runtime)
    foreach(def ${ARG_DEFINES})
        list(APPEND common -D${def})
    endforeach()

    # Objects are numbered so that two sources of the same name in different folders do not clash.
    set(objects)
    set(index 0)
    foreach(src ${sources})
        get_filename_component(stem ${src} NAME)
        set(obj ${out_dir}/obj/${index}_${stem}.o)
        math(EXPR index "${index} + 1")
        set(extra)
        if(src IN_LIST CORVANE_GUEST_RUNTIME_SOURCES)
            set(extra ${CORVANE_GUEST_RUNTIME_CFLAGS})
        endif()
        add_custom_command(OUTPUT ${obj}
            COMMAND ${CORVANE_GUEST_CC} ${common} ${extra} -MD -MF ${obj}.d -c ${src} -o ${obj}
            DEPENDS ${src}
            DEPFILE ${obj}.d
            COMMENT "Guest ${name}: compiling ${stem}"
            VERBATIM)
        list(APPEND objects ${obj})
    endforeach()

    set(checked ${out_dir}/${name}.mips1-ok)
    set(check_command corvane_mips1_check ${elf})
    if(ARG_NO_MIPS1_CHECK)
        set(check_command ${CMAKE_COMMAND} -E true)
    endif()
    add_custom_command(OUTPUT ${elf} ${checked}
        COMMAND ${CORVANE_GUEST_CC} ${common} ${CORVANE_GUEST_LDFLAGS} -T ${ARG_LINKER_SCRIPT} ${objects} -o ${elf}
        COMMAND ${check_command}
        COMMAND ${CMAKE_COMMAND} -E touch ${checked}
        DEPENDS ${objects} ${ARG_LINKER_SCRIPT} ${ARG_LINK_DEPENDS} corvane_mips1_check
        COMMENT "Guest ${name}: linking and checking ${name}.elf"
        VERBATIM)
    set(outputs ${elf} ${checked})
    if(NOT ARG_NO_EXE)
        add_custom_command(OUTPUT ${exe}
            COMMAND corvane_mkexe ${elf} ${exe}
            DEPENDS ${elf} ${checked} corvane_mkexe
            COMMENT "Guest ${name}: writing ${name}.exe"
            VERBATIM)
        list(APPEND outputs ${exe})
    endif()
    add_custom_target(${name} ALL DEPENDS ${outputs})
    set_target_properties(${name} PROPERTIES GUEST_ELF ${elf} GUEST_EXE ${exe})
endfunction()

function(corvane_guest_use test_target)
    if(CORVANE_GUEST_TOOLCHAIN)
        target_compile_definitions(${test_target} PRIVATE CORVANE_GUEST_TOOLCHAIN=1)
    else()
        target_compile_definitions(${test_target} PRIVATE CORVANE_GUEST_TOOLCHAIN=0)
    endif()
    foreach(program ${ARGN})
        get_property(elf GLOBAL PROPERTY CORVANE_GUEST_${program}_ELF)
        get_property(exe GLOBAL PROPERTY CORVANE_GUEST_${program}_EXE)
        if(NOT elf)
            message(FATAL_ERROR "corvane_guest_use: no guest program ${program} (declare it first)")
        endif()
        target_compile_definitions(${test_target} PRIVATE
            CORVANE_GUEST_ELF_${program}="${elf}" CORVANE_GUEST_EXE_${program}="${exe}")
        if(CORVANE_GUEST_TOOLCHAIN)
            add_dependencies(${test_target} ${program})
        endif()
    endforeach()
endfunction()
