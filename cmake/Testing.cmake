# Tests: GoogleTest programs registered with CTest, one CTest test per test case so
# that `ctest -j` runs them in parallel.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# ovelmere_add_test(NAME name SOURCES files... LIBRARIES targets...)
function(ovelmere_add_test)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} OvelmereTesting GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${ARG_NAME} PRIVATE OVELMERE_TEST_MODELS_DIR="${OVELMERE_MODELS_DIRECTORY}")
    set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OVELMERE_TEST_OUTPUT_DIRECTORY})
    gtest_discover_tests(${ARG_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
