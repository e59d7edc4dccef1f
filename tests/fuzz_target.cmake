# libFuzzer targets. libFuzzer comes with clang, so a target is built with clang++ beside the main
# build when it is installed, and run by hand (./build/tests/<folder>/fuzz/<name>_fuzzer
# -max_total_time=60). They are not tests of the suite.
find_program(CORVANE_CLANGXX clang++)
option(CORVANE_BUILD_FUZZ "Build the libFuzzer targets when clang++ is installed" ON)

set(CORVANE_FUZZ_FLAGS -std=c++20 -g -O1 -Wall -Wextra -fno-omit-frame-pointer
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)

# corvane_fuzz_target(<name> FUZZER <file> SOURCES <library sources...> HEADERS <headers...>
#                     [LINK_FLAGS <flags...>])
# builds <name>_fuzzer in the current binary folder from the fuzzer file and the sources it needs:
# one object per source (so they compile in parallel, through the compiler cache when there is one),
# then one link.
function(corvane_fuzz_target name)
    if(NOT CORVANE_CLANGXX OR NOT CORVANE_BUILD_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "FUZZER" "SOURCES;HEADERS;LINK_FLAGS" ${ARGN})
    set(objects)
    foreach(source ${ARG_FUZZER} ${ARG_SOURCES})
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
        set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}_objects/${relative}.o)
        get_filename_component(object_folder ${object} DIRECTORY)
        add_custom_command(OUTPUT ${object}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${object_folder}
            COMMAND ${CCACHE_PROGRAM} ${CORVANE_CLANGXX} ${CORVANE_FUZZ_FLAGS} -I${PROJECT_SOURCE_DIR}
                -c ${source} -o ${object}
            DEPENDS ${source} ${ARG_HEADERS}
            VERBATIM)
        list(APPEND objects ${object})
    endforeach()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzzer)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CORVANE_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects} ${ARG_LINK_FLAGS} -o ${out}
        DEPENDS ${objects}
        COMMENT "Linking the libFuzzer target ${name}_fuzzer with clang++"
        VERBATIM)
    add_custom_target(corvane_${name}_fuzzer ALL DEPENDS ${out})
endfunction()
