# libFuzzer targets. They are built in the fuzz build (CORVANE_FUZZ, see the top CMakeLists.txt):
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCORVANE_FUZZ=ON
#   cmake --build build/fuzz --target corvane_fuzzers
# Each target has a short run over its seed corpus as a test labelled "fuzz"
# (ctest --test-dir build/fuzz -L fuzz), and runs longer by hand:
#   ./build/fuzz/tests/<folder>/fuzz/<name>_fuzzer -max_total_time=600 <corpus folder> <seed folders...>
# An input that makes a target fail is kept beside it as <name>-crash-<digest> (or -leak-, -timeout-).
set(CORVANE_FUZZ_SECONDS 5 CACHE STRING "Seconds of each fuzz target's run in the tests")
# Generous against a loaded machine: one input that takes this long is a hang.
set(CORVANE_FUZZ_INPUT_TIMEOUT_S 30)
set(CORVANE_FUZZ_RSS_LIMIT_MB 3072)

if(CORVANE_FUZZ AND NOT TARGET corvane_fuzzers)
    add_custom_target(corvane_fuzzers)
endif()

# corvane_fuzz_seeds(<name> WRITER <file> LIBS <libraries...>)
# builds <name>, a program that writes seed inputs made by the project's own writers into the folder
# it is given, and runs it into <binary folder>/seeds before the fuzz runs of this folder.
function(corvane_fuzz_seeds name)
    if(NOT CORVANE_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "WRITER" "LIBS" ${ARGN})
    add_executable(${name} ${ARG_WRITER})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_dependencies(corvane_fuzzers ${name})
    add_test(NAME fuzz.${name} COMMAND ${name} ${CMAKE_CURRENT_BINARY_DIR}/seeds)
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz FIXTURES_SETUP ${name})
    set(CORVANE_FUZZ_SEED_FIXTURE ${name} PARENT_SCOPE)
endfunction()

# corvane_fuzz_target(<name> FUZZER <file> LIBS <libraries...> [SEEDS <folders...>])
# builds <name>_fuzzer from the fuzzer file and the project's libraries, and adds its short run over
# the seed folders (given ones, and <binary folder>/seeds/<name> when this folder writes seeds).
function(corvane_fuzz_target name)
    if(NOT CORVANE_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "FUZZER" "LIBS;SEEDS" ${ARGN})
    add_executable(${name}_fuzzer ${ARG_FUZZER})
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_LIBS})
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    add_dependencies(corvane_fuzzers ${name}_fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${corpus})
    set(seeds ${ARG_SEEDS})
    if(CORVANE_FUZZ_SEED_FIXTURE)
        list(APPEND seeds ${CMAKE_CURRENT_BINARY_DIR}/seeds/${name})
    endif()
    add_test(NAME fuzz.${name}
        COMMAND ${name}_fuzzer -max_total_time=${CORVANE_FUZZ_SECONDS} -timeout=${CORVANE_FUZZ_INPUT_TIMEOUT_S}
            -rss_limit_mb=${CORVANE_FUZZ_RSS_LIMIT_MB} -print_final_stats=1
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${corpus} ${seeds})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
    if(CORVANE_FUZZ_SEED_FIXTURE)
        set_tests_properties(fuzz.${name} PROPERTIES FIXTURES_REQUIRED ${CORVANE_FUZZ_SEED_FIXTURE})
    endif()
endfunction()
