# Our BIOS: the ROM (reset code, disc boot, shell, kernel; see bios.ld for its layout) built with the
# guest rules and translated in BIOS mode, so that the product or a test linking it gets it as the
# program's own image. The tests know it as our test BIOS.
# It is built a second time in another layout (bios_moved.ld): kernel and shell elsewhere in RAM and
# ROM, and the shell linked on its own and held in the ROM as bytes.
#
#   include(${PROJECT_SOURCE_DIR}/demo/bios/TestBios.cmake)
#   corvane_guest_use(<test> corvane_test_bios)            ELF path, skip without the toolchain
#   corvane_translated_use(<test> corvane_test_bios_units)  the backend and the ROM file's path
#   corvane_translated_use(<test> corvane_test_bios_moved_units)  the same for the moved layout
#
# Fixture programs that call the BIOS include bios_abi.h (add this folder to their INCLUDE_DIRS).
# Every includer gets the guest rules and the BIOS folder; the targets are made once.
include(${PROJECT_SOURCE_DIR}/tests/guest/GuestProgram.cmake)
include(${PROJECT_SOURCE_DIR}/tests/guest/TranslateFixture.cmake)
set(CORVANE_TEST_BIOS_DIR ${CMAKE_CURRENT_LIST_DIR})
include_guard(GLOBAL)
set(kernel_data_ld ${CORVANE_TEST_BIOS_DIR}/bios_kernel_data.ld)
# The ROM links no runtime: its C must not turn loops into calls of memcpy or memset.
set(bios_c_flags -fno-tree-loop-distribute-patterns)
corvane_guest_program(corvane_test_bios NO_RUNTIME NO_EXE
    LINKER_SCRIPT ${CORVANE_TEST_BIOS_DIR}/bios.ld
    INCLUDE_DIRS ${CORVANE_TEST_BIOS_DIR}
    FLAGS -L${CORVANE_TEST_BIOS_DIR} ${bios_c_flags}
    LINK_DEPENDS ${kernel_data_ld}
    SOURCES ${CORVANE_TEST_BIOS_DIR}/reset.S ${CORVANE_TEST_BIOS_DIR}/disc_boot.c ${CORVANE_TEST_BIOS_DIR}/shell.S
        ${CORVANE_TEST_BIOS_DIR}/kernel.S)
corvane_translate_fixture(corvane_test_bios_units PROGRAM corvane_test_bios MODE bios)

# The moved layout: the ROM's code first, then the shell linked against its symbols, then the ROM
# with the shell's image in the section reserved for it.
corvane_guest_program(corvane_test_bios_moved_code NO_RUNTIME NO_EXE
    LINKER_SCRIPT ${CORVANE_TEST_BIOS_DIR}/bios_moved.ld
    INCLUDE_DIRS ${CORVANE_TEST_BIOS_DIR}
    DEFINES ROM_KERNEL_IMAGE=0xBFC40000 ROM_SHELL_IMAGE=0xBFC60000
    FLAGS -L${CORVANE_TEST_BIOS_DIR} ${bios_c_flags}
    LINK_DEPENDS ${kernel_data_ld}
    SOURCES ${CORVANE_TEST_BIOS_DIR}/reset.S ${CORVANE_TEST_BIOS_DIR}/disc_boot.c ${CORVANE_TEST_BIOS_DIR}/kernel.S)
corvane_guest_program(corvane_test_bios_moved_shell NO_RUNTIME NO_EXE
    LINKER_SCRIPT ${CORVANE_TEST_BIOS_DIR}/shell_moved.ld
    INCLUDE_DIRS ${CORVANE_TEST_BIOS_DIR}
    FLAGS -Wl,--just-symbols=${corvane_test_bios_moved_code_ELF}
    LINK_DEPENDS ${corvane_test_bios_moved_code_ELF}
    SOURCES ${CORVANE_TEST_BIOS_DIR}/shell.S)
set(moved_dir ${CMAKE_CURRENT_BINARY_DIR}/guest/corvane_test_bios_moved)
set(moved_elf ${moved_dir}/corvane_test_bios_moved.elf)
set_property(GLOBAL PROPERTY CORVANE_GUEST_corvane_test_bios_moved_ELF ${moved_elf})
if(CORVANE_GUEST_TOOLCHAIN)
    add_dependencies(corvane_test_bios_moved_shell corvane_test_bios_moved_code)
    file(MAKE_DIRECTORY ${moved_dir})
    add_custom_command(OUTPUT ${moved_elf}
        COMMAND ${CORVANE_GUEST_OBJCOPY} -O binary ${corvane_test_bios_moved_shell_ELF} ${moved_dir}/shell.bin
        COMMAND ${CORVANE_GUEST_OBJCOPY} --update-section .shell_image=${moved_dir}/shell.bin
            ${corvane_test_bios_moved_code_ELF} ${moved_elf}
        DEPENDS ${corvane_test_bios_moved_code_ELF} ${corvane_test_bios_moved_shell_ELF}
        COMMENT "Guest corvane_test_bios_moved: the ROM with the shell's image"
        VERBATIM)
    add_custom_target(corvane_test_bios_moved ALL DEPENDS ${moved_elf})
    add_dependencies(corvane_test_bios_moved corvane_test_bios_moved_code corvane_test_bios_moved_shell)
endif()
corvane_translate_fixture(corvane_test_bios_moved_units PROGRAM corvane_test_bios_moved MODE bios
    SHELL corvane_test_bios_moved_shell)
