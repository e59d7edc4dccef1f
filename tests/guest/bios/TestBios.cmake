# Our test BIOS: the ROM (reset code, shell, kernel; see bios.ld for its layout) built with the guest
# rules and translated in BIOS mode, so that a test linking it gets it as the program's own image.
#
#   include(${PROJECT_SOURCE_DIR}/tests/guest/bios/TestBios.cmake)
#   corvane_guest_use(<test> corvane_test_bios)            ELF path, skip without the toolchain
#   corvane_translated_use(<test> corvane_test_bios_units)  the backend and the ROM file's path
#
# Fixture programs that call the BIOS include bios_abi.h (add this folder to their INCLUDE_DIRS).
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/tests/guest/GuestProgram.cmake)
include(${PROJECT_SOURCE_DIR}/tests/guest/TranslateFixture.cmake)

set(CORVANE_TEST_BIOS_DIR ${CMAKE_CURRENT_LIST_DIR})
corvane_guest_program(corvane_test_bios NO_RUNTIME NO_EXE
    LINKER_SCRIPT ${CORVANE_TEST_BIOS_DIR}/bios.ld
    INCLUDE_DIRS ${CORVANE_TEST_BIOS_DIR}
    SOURCES ${CORVANE_TEST_BIOS_DIR}/reset.S ${CORVANE_TEST_BIOS_DIR}/shell.S ${CORVANE_TEST_BIOS_DIR}/kernel.S)
corvane_translate_fixture(corvane_test_bios_units PROGRAM corvane_test_bios MODE bios)
