# libFuzzer targets. libFuzzer comes with clang, so a target is built with clang++ beside the main
# build when it is installed, and run by hand (./build/tests/<folder>/fuzz/<name>_fuzzer
# -max_total_time=60). They are not tests of the suite.
find_program(CORVANE_CLANGXX clang++)
option(CORVANE_BUILD_FUZZ "Build the libFuzzer targets when clang++ is installed" ON)

# corvane_fuzz_target(<name> FUZZER <file> SOURCES <library sources...> HEADERS <headers...>
#                     [LINK_FLAGS <flags...>])
# builds <name>_fuzzer in the current binary folder from the fuzzer file and the sources it needs.
function(corvane_fuzz_target name)
    if(NOT CORVANE_CLANGXX OR NOT CORVANE_BUILD_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "FUZZER" "SOURCES;HEADERS;LINK_FLAGS" ${ARGN})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzzer)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CORVANE_CLANGXX} -std=c++20 -g -O1 -Wall -Wextra -fno-omit-frame-pointer
            -fsanitize=fuzzer,address,undefined -I${PROJECT_SOURCE_DIR}
            ${ARG_FUZZER} ${ARG_SOURCES} ${ARG_LINK_FLAGS} -o ${out}
        DEPENDS ${ARG_FUZZER} ${ARG_SOURCES} ${ARG_HEADERS}
        COMMENT "Building the libFuzzer target ${name}_fuzzer with clang++"
        VERBATIM)
    add_custom_target(corvane_${name}_fuzzer ALL DEPENDS ${out})
endfunction()
