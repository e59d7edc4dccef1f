# Runs the layers check over a fixture tree: first the files it must let pass, which it must pass
# silently; then with the files it must refuse added, when it must fail naming exactly those.
#   cmake -DCHECK_LAYERS=<tools/check_layers.cmake> -DTREE=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# Each case: file|text. A "\n" in the text is a line break.
set(passing
    "runtime/core/memory.cpp|#include \"runtime/core/memory.h\"\n#include \"config/game_config.h\"\n#include \"platform/log.h\""
    "runtime/gpu/gpu.cpp|#include \"runtime/core/memory.h\""
    "netplay/session.cpp|#include \"runtime/savestate/savestate.h\"\n#include \"netplay/knet/knet.h\""
    "launcher/lobby.cpp|#include \"host/frame_loop.h\"\n#include \"mods/mod_runtime.h\"\n#include \"netplay/session.h\""
    "runtime/diag/dbg_cmd_gpu.cpp|#include \"runtime/gpu/gpu.h\"\n#include \"runtime/savestate/savestate.h\"\n#include \"runtime/core/memory.h\""
    "runtime/gpu/opengl/gl_present.cpp|#include \"runtime/gpu/gpu.h\"\n#include \"runtime/gte/gte.h\"\n#include \"runtime/disc/iso9660.h\""
    "app/main.cpp|#include \"launcher/launcher.h\""
    "config/loader.cpp|#include <string>\n#include <host/frame_loop.h>\n#include \"loader.h\""
    "tests/core/memory_test.cpp|#include \"app/main.h\"\n#include \"launcher/launcher.h\""
    "bench/gpu/bench.cpp|#include \"host/frame_loop.h\""
    "tools/fixture/writer.cpp|#include \"runtime/disc/iso9660.h\""
    "platform/files.cpp|// includes \"app/main.h\" in a comment only\n#include \"platform/files.h\"")

# Each case: file|text|the lines the check prints, one a field.
set(refused
    "runtime/core/psx_cycles.cpp|// The cycle counter.\n\n#include <cstdint>\n\n#include \"runtime/core/psx_cycles.h\"\n#include \"netplay/psx_netplay.h\"|layers: runtime/core/psx_cycles.cpp:6 includes netplay/psx_netplay.h: runtime/core/ may not include netplay/"
    "runtime/core/interrupts.cpp|#include \"runtime/interp/exec_phase.h\"\n#include \"runtime/diag/debug_words.h\"|layers: runtime/core/interrupts.cpp:1 includes runtime/interp/exec_phase.h: runtime/core/ may not include runtime/interp/|layers: runtime/core/interrupts.cpp:2 includes runtime/diag/debug_words.h: runtime/core/ may not include runtime/diag/"
    "runtime/gpu/software/sw_raster.cpp|#include \"runtime/cdrom/cdrom.h\"|layers: runtime/gpu/software/sw_raster.cpp:1 includes runtime/cdrom/cdrom.h: runtime/gpu/ may not include runtime/cdrom/"
    "mods/mod_runtime.cpp|#include \"netplay/session.h\"|layers: mods/mod_runtime.cpp:1 includes netplay/session.h: mods/ may not include netplay/"
    "netplay/lan/lan.h|#pragma once\n  #  include \"mods/mod_runtime.h\"|layers: netplay/lan/lan.h:2 includes mods/mod_runtime.h: netplay/ may not include mods/"
    "platform/dialog.cpp|#include \"platform/dialog.h\"\n#include \"config/paths.h\"\n#include \"app/main.h\"|layers: platform/dialog.cpp:2 includes config/paths.h: platform/ may not include config/|layers: platform/dialog.cpp:3 includes app/main.h: platform/ may not include app/"
    "host/osd.cpp|#include \"launcher/screens.h\"\n#ifdef OTHER\n#include \"launcher/screens.h\"\n#endif|layers: host/osd.cpp:1 includes launcher/screens.h: host/ may not include launcher/|layers: host/osd.cpp:3 includes launcher/screens.h: host/ may not include launcher/")

function(write_cases cases)
    foreach(case IN LISTS cases)
        string(REPLACE "|" ";" fields "${case}")
        list(GET fields 0 file)
        list(GET fields 1 text)
        file(WRITE "${TREE}/${file}" "${text}\n")
    endforeach()
endfunction()

function(run_check out_result out_lines)
    execute_process(COMMAND ${CMAKE_COMMAND} -DCORVANE_SOURCE_DIR=${TREE} -P ${CHECK_LAYERS}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX MATCHALL "layers: [^\n]*:[0-9]+ includes [^\n]*" lines "${output}")
    set(${out_result} ${result} PARENT_SCOPE)
    set(${out_lines} "${lines}" PARENT_SCOPE)
    set(check_output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${TREE}")
write_cases("${passing}")
run_check(result lines)
if(NOT result EQUAL 0 OR lines)
    message(FATAL_ERROR "the check refused a tree whose includes all point down:\n${check_output}")
endif()

write_cases("${refused}")
run_check(result lines)
set(expected "")
foreach(case IN LISTS refused)
    string(REPLACE "|" ";" fields "${case}")
    list(SUBLIST fields 2 -1 lines_of_case)
    list(APPEND expected ${lines_of_case})
endforeach()
list(SORT expected)
list(SORT lines)
if(result EQUAL 0 OR NOT lines STREQUAL expected)
    list(JOIN expected "\n" expected_text)
    message(FATAL_ERROR "the check should fail naming exactly\n${expected_text}\nbut it said (status ${result}):\n${check_output}")
endif()
