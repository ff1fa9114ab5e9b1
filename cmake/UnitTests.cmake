# add_unit_test(NAME SOURCES file... [LIBS lib...])
#
# The one way tests are registered: builds a GoogleTest binary from the given sources and
# registers each of its tests with CTest. Tests run from their own build folder.
include(GoogleTest)

function(add_unit_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main pelorim_options)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES ENVIRONMENT "PELORIM_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# add_fuzz_target(NAME SOURCES file... [LIBS lib...])
#
# A libFuzzer target; only built when PELORIM_FUZZ is on (the asan preset, clang).
function(add_fuzz_target name)
    if(NOT PELORIM_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS} pelorim_options)
endfunction()
