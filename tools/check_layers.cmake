# Fails when a file includes a folder above its own in the layers, naming each such include.
#   cmake [-DCORVANE_SOURCE_DIR=<tree>] -P tools/check_layers.cmake
# The tree is the project's by default. Only quoted includes of a layered folder count
# ("runtime/core/memory.h"); system includes (<...>) and includes of a file beside the includer do not.
# tests/, bench/, tools/, demo/ and generated/ stand outside the layers and may include anything.
cmake_minimum_required(VERSION 3.25)

# The layers, top down, one floor per entry: a file includes its own folder and the floors below it.
# Folders that share a floor (netplay/ and mods/) do not include each other.
#   app/       starts everything, owns the records the launcher and the host share
#   launcher/  before and between games
#   host/      the frame loop while playing
#   netplay/   sessions and rollback; mods/: packages and the mod runtime
#   runtime/   the console, on floors of its own from the diagnostics down to the core:
#     diag/                     crash reports, the freeze heartbeat and the debug server read everything
#     savestate/                saves and loads every device's state and the overlay cache's
#     overlay/                  the overlay code cache, entered from the interpreter and the HLE
#     interp/ hle/              the interpreter; the BIOS stand-ins and load shortcut
#     dma/ widescreen/          the DMA and the devices it moves words for; the widescreen engine over
#                               the GPU and the GTE
#     gpu/ cdrom/               the GPU (over the GTE and the pads' vblank); the drive (over the SPU)
#     gte/ mdec/ sio/ spu/ timers/  the devices that use only the core and disc/
#     disc/                     image readers and disc identity
#     core/                     CPU contract, bus, cycles, interrupts; the words every record bears
#   config/    configuration files and records
#   platform/  the Linux layer
set(layer_floors app launcher host "netplay,mods"
    runtime/diag runtime/savestate runtime/overlay "runtime/interp,runtime/hle"
    "runtime/dma,runtime/widescreen" "runtime/gpu,runtime/cdrom"
    "runtime/gte,runtime/mdec,runtime/sio,runtime/spu,runtime/timers" runtime/disc runtime/core
    config platform)

# The file kinds that hold includes.
set(source_kinds "\\.(h|hpp|inc|c|cc|cpp)$")

if(NOT DEFINED CORVANE_SOURCE_DIR)
    get_filename_component(CORVANE_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# The 1-based line of the include the match starts ("\n" and the line) in the text ("\n" and the
# file), searching from the given offset; returns the offset just past the match's line break, where
# the next search of the same file starts.
function(layer_line_of text match from out_line out_next)
    string(SUBSTRING "${text}" ${from} -1 rest)
    string(FIND "${rest}" "${match}" at)
    math(EXPR at "${from} + ${at} + 1")
    string(SUBSTRING "${text}" 0 ${at} before)
    string(REGEX REPLACE "[^\n]+" "" newlines "${before}")
    string(LENGTH "${newlines}" number)
    set(${out_line} ${number} PARENT_SCOPE)
    set(${out_next} ${at} PARENT_SCOPE)
endfunction()

# A quoted include at the start of a line, matched in "\n" and the file's text.
set(include_prefix "\n[ \t]*#[ \t]*include[ \t]*\"")
set(offences "")
set(above "")
foreach(floor IN LISTS layer_floors)
    string(REPLACE "," ";" floor_folders "${floor}")
    list(APPEND above ${floor_folders})
    foreach(folder IN LISTS floor_folders)
        # Everything on this floor and above it, but the folder itself.
        set(forbidden ${above})
        list(REMOVE_ITEM forbidden ${folder})
        if(NOT forbidden)
            continue()
        endif()
        list(JOIN forbidden "|" alternatives)
        set(upward "${include_prefix}(${alternatives})/[^\"\n]*\"")

        file(GLOB_RECURSE files "${CORVANE_SOURCE_DIR}/${folder}/*")
        list(FILTER files INCLUDE REGEX "${source_kinds}")
        foreach(file IN LISTS files)
            file(READ "${file}" text)
            set(text "\n${text}")
            string(REGEX MATCHALL "${upward}" hits "${text}")
            if(NOT hits)
                continue()
            endif()
            file(RELATIVE_PATH shown "${CORVANE_SOURCE_DIR}" "${file}")
            set(from 0)
            foreach(hit IN LISTS hits)
                string(REGEX REPLACE "${include_prefix}([^\"]*)\"" "\\1" included "${hit}")
                string(REGEX REPLACE "^(${alternatives})/.*" "\\1" included_folder "${included}")
                layer_line_of("${text}" "${hit}" ${from} line from)
                list(APPEND offences
                    "layers: ${shown}:${line} includes ${included}: ${folder}/ may not include ${included_folder}/")
            endforeach()
        endforeach()
    endforeach()
endforeach()

if(offences)
    foreach(offence IN LISTS offences)
        message(NOTICE "${offence}")
    endforeach()
    list(LENGTH offences count)
    list(JOIN layer_floors "/ > " order)
    string(REPLACE "," "/ = " order "${order}/")
    message(FATAL_ERROR "layers: ${count} include(s) point up the layers (top down: ${order}); "
        "what a lower folder needs from a higher one it asks through an interface it owns")
endif()
