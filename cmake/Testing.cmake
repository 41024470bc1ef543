# Tests: GoogleTest programs registered with CTest, one CTest test per test case so
# that `ctest -j` runs them in parallel.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# ovelmere_add_test(NAME name SOURCES files... LIBRARIES targets... [MAIN file]): MAIN is a source
# with the program's own main(), in place of GoogleTest's.
function(ovelmere_add_test)
    cmake_parse_arguments(ARG "" "NAME;MAIN" "SOURCES;LIBRARIES" ${ARGN})
    if(ARG_MAIN)
        add_executable(${ARG_NAME} ${ARG_SOURCES} ${ARG_MAIN})
        target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} OvelmereTesting GTest::gtest GTest::gmock)
    else()
        add_executable(${ARG_NAME} ${ARG_SOURCES})
        target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} OvelmereTesting GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    target_compile_definitions(${ARG_NAME} PRIVATE OVELMERE_TEST_MODELS_DIR="${OVELMERE_MODELS_DIRECTORY}")
    set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OVELMERE_TEST_OUTPUT_DIRECTORY})
    gtest_discover_tests(${ARG_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# ovelmere_test_program_name(dir out): the program name of a folder's tests, from its path under
# the source tree: app/gallery/tests gives AppGalleryTests.
function(ovelmere_test_program_name dir out)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${dir})
    string(REGEX REPLACE "/?tests$" "" relative "${relative}")
    string(REPLACE "/" ";" parts "${relative}")
    set(name "")
    foreach(part ${parts})
        string(SUBSTRING ${part} 0 1 first)
        string(TOUPPER ${first} first)
        string(SUBSTRING ${part} 1 -1 rest)
        string(APPEND name ${first}${rest})
    endforeach()
    set(${out} ${name}Tests PARENT_SCOPE)
endfunction()

# ovelmere_add_tests_in(DIRECTORY dir LIBRARIES targets... [EXCLUDE files...] [MAIN file]): one test
# program for every *Test.cpp in dir and in the tests folders of its parent's sub-folders (named by
# ovelmere_test_program_name), still one CTest test per test case. Sets OVELMERE_TEST_PROGRAM in the
# caller to the program's name (empty without tests).
function(ovelmere_add_tests_in)
    cmake_parse_arguments(ARG "" "DIRECTORY;MAIN" "LIBRARIES;EXCLUDE" ${ARGN})
    # An area with sub-folders keeps each one's tests beside it (area/sub/tests); they join the
    # area's one program.
    get_filename_component(area ${ARG_DIRECTORY} DIRECTORY)
    file(GLOB test_sources CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*Test.cpp ${area}/*/tests/*Test.cpp)
    foreach(excluded ${ARG_EXCLUDE})
        list(REMOVE_ITEM test_sources ${ARG_DIRECTORY}/${excluded})
    endforeach()
    set(OVELMERE_TEST_PROGRAM "" PARENT_SCOPE)
    if(NOT test_sources)
        return()
    endif()
    ovelmere_test_program_name(${ARG_DIRECTORY} program)
    ovelmere_add_test(NAME ${program} SOURCES ${test_sources} LIBRARIES ${ARG_LIBRARIES} MAIN ${ARG_MAIN})
    set(OVELMERE_TEST_PROGRAM ${program} PARENT_SCOPE)
endfunction()

# ovelmere_add_library(NAME target DIRECTORIES dirs... LIBRARIES targets...): a static
# library of every .cpp below the given folders, tests and testing helpers excepted.
function(ovelmere_add_library)
    cmake_parse_arguments(ARG "" "NAME" "DIRECTORIES;LIBRARIES" ${ARGN})
    set(sources)
    foreach(dir ${ARG_DIRECTORIES})
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
        list(FILTER found EXCLUDE REGEX "/(tests|testing)/")
        list(APPEND sources ${found})
    endforeach()
    add_library(${ARG_NAME} STATIC ${sources})
    target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBRARIES})
endfunction()
