# Helpers shared by every folder. Sources are globbed, so adding a file needs no CMake edit.

# scx_add_library(<name> [DEPS targets...])
# A static library scx_<name> from every .cpp below the current folder; headers are included
# as "<folder>/<Header>.h" from src/.
function(scx_add_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(scx_${name} STATIC ${srcs} ${hdrs})
    target_include_directories(scx_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(scx_${name} PUBLIC ${A_DEPS})
    set_target_properties(scx_${name} PROPERTIES AUTOMOC ON)
  else()
    add_library(scx_${name} INTERFACE)
    target_include_directories(scx_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(scx_${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# scx_add_test(<name> [GUI] [DEPS targets...])
# One GoogleTest executable <name>_tests from every .cpp in the current folder, each test a CTest
# case. GUI links a main that creates a QApplication (offscreen in the test environment).
function(scx_add_test name)
  cmake_parse_arguments(A "GUI" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  if(A_GUI)
    target_link_libraries(${name}_tests PRIVATE scx_test_main_gui)
  else()
    target_link_libraries(${name}_tests PRIVATE scx_test_main)
  endif()
  target_link_libraries(${name}_tests PRIVATE ${A_DEPS} GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
    SCX_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    SCX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The test files are compiled eight to a unit: the test framework's and Qt's headers are read
  # once per unit, which halves the tests' build. Helpers in a file's anonymous namespace take
  # names no other test file of the folder uses.
  set_target_properties(${name}_tests PROPERTIES AUTOMOC ON UNITY_BUILD ON)
  # A unit includes its files, so GCC takes a fixture in one file's anonymous namespace for one
  # declared in a header and warns of its subobjects: a false alarm of the unity build.
  target_compile_options(${name}_tests PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if(SCRIPTORIX_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    # The libraries' code is where the tests spend their time; the tests' own code, unoptimised,
    # builds a third faster.
    target_compile_options(${name}_tests PRIVATE -O0)
  endif()
  add_dependencies(${name}_tests scx_data)
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${SCX_TEST_ENV}" TIMEOUT 600)
endfunction()

# scx_add_fuzzer(<name> SOURCE <file> CORPUS <dir> [DICT <file>] [MAX_LEN bytes] [DEPS targets...])
# The source defines LLVMFuzzerTestOneInput. With SCRIPTORIX_FUZZ (clang) it becomes a libFuzzer
# binary; always it is also linked with a replay driver that runs every file of the corpus
# (and of tests/fixtures/crashes/<name>) as a CTest case.
function(scx_add_fuzzer name)
  cmake_parse_arguments(A "" "SOURCE;CORPUS;DICT;MAX_LEN" "DEPS" ${ARGN})
  add_executable(${name}_replay ${A_SOURCE} ${PROJECT_SOURCE_DIR}/tests/common/FuzzReplay.cpp)
  target_link_libraries(${name}_replay PRIVATE ${A_DEPS})
  add_test(NAME ${name}_corpus COMMAND ${name}_replay ${A_CORPUS} ${PROJECT_SOURCE_DIR}/tests/fixtures/crashes/${name})
  set_tests_properties(${name}_corpus PROPERTIES ENVIRONMENT "${SCX_TEST_ENV}" TIMEOUT 600)
  set_property(GLOBAL APPEND PROPERTY SCX_FUZZ_REPLAYS ${name}_replay)
  # scripts/fuzz.sh seeds each fuzzer with its own corpus folder (its dictionary on line 2, the
  # longest input to try on line 3)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-corpora/${name} "${A_CORPUS}\n${A_DICT}\n${A_MAX_LEN}\n")
  if(SCRIPTORIX_FUZZ)
    add_executable(${name}_fuzzer ${A_SOURCE})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzzer PRIVATE ${A_DEPS})
  endif()
endfunction()
