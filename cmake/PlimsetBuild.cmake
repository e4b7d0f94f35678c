# Build conventions shared by every target: warnings as errors, sanitizers, libraries by layer, tests.

# -Wold-style-cast: every conversion says which kind it is (static_cast, reinterpret_cast, ...), as review asked.
set(PLIMSET_WARNINGS -Wall -Wextra -Wpedantic -Wold-style-cast -Werror -Wno-missing-field-initializers)
# GCC 12 reports std::string copies at -O3 as overlapping memcpy (a known false positive of -Wrestrict).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND PLIMSET_WARNINGS -Wno-restrict)
endif()

if(PLIMSET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The standard library's own checks: an index out of range, front() or back() of an empty container, an
  # iterator range an algorithm cannot take abort with the place. They change no layout, so the libraries built
  # without them (Qt, OpenCV, GoogleTest) link as before. The vectors' annotations for AddressSanitizer
  # (_GLIBCXX_SANITIZE_VECTOR) stay off: a vector filled by uninstrumented code (OpenCV's file reader,
  # GoogleTest's test registry) and grown by the instrumented copy of the same member function, which the linker
  # picks for both, is reported as an overflow that is not one.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

# PLIMSET_UNITY compiles each library's files in groups of eight, one compiler run per group: the headers, the
# templates they instantiate and the sanitizers' instrumentation of inline code are then made once per group. The
# sanitizer and fuzz builds of `make test` use it: their libraries took about a third of the compiler time they
# took file by file. Names local to a file (anonymous namespaces, `using` lines) must therefore be unique within a
# library.
option(PLIMSET_UNITY "Compile each library's files in groups (the sanitizer and fuzz builds of make test)" OFF)

# The test programs' own files leave out two checks of UndefinedBehaviorSanitizer that cost the most to compile: the
# dynamic type behind a member call or cast (vptr) and pointer alignment. With them a test file took about 1.7 times
# longer, and test files were half of the sanitizer build. The program's and the libraries' own files keep every
# check, so what the tests drive through them is checked in full.
set(PLIMSET_TEST_SANITIZE_OPTIONS)
if(PLIMSET_SANITIZE)
  set(PLIMSET_TEST_SANITIZE_OPTIONS -fno-sanitize=vptr,alignment)
endif()

# The fuzz build: every library gets the fuzzer's coverage hooks and the sanitizers; only the fuzz targets
# link the fuzzer's driver (fuzz/CMakeLists.txt).
if(PLIMSET_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PLIMSET_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Precompiled headers: the standard library, Qt, JSON and GoogleTest headers most files include are compiled
# once per kind of target (model code, widget code, tests) and reused by every target of that kind. Model code
# gets no widget header this way, so tools/check-layers.sh still sees what it includes.
option(PLIMSET_PCH "Precompile the common standard, Qt, JSON and GoogleTest headers" ON)
set(PLIMSET_PCH_model
  <algorithm> <atomic> <cmath> <cstdint> <cstdlib> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <string> <string_view> <thread> <vector> <nlohmann/json.hpp> <QObject> <QString>)
set(PLIMSET_PCH_widgets ${PLIMSET_PCH_model}
  <QColor> <QHBoxLayout> <QImage> <QLabel> <QPainter> <QPainterPath> <QPointer> <QPushButton> <QVBoxLayout>
  <QWidget>)
set(PLIMSET_PCH_test ${PLIMSET_PCH_model} <gmock/gmock.h> <gtest/gtest.h>)

# Makes `target` reuse the precompiled headers of `kind` (model, widgets or test), made on first use by a
# target of their own that compiles an empty file with the same flags.
function(plimset_use_pch target kind)
  if(NOT PLIMSET_PCH)
    return()
  endif()
  set(anchor plimset_pch_${kind})
  if(NOT TARGET ${anchor})
    set(source ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// Only compiles the precompiled headers that other targets reuse.\n")
    endif()
    add_library(${anchor} STATIC ${source})
    target_compile_options(${anchor} PRIVATE ${PLIMSET_WARNINGS})
    target_compile_definitions(${anchor} PRIVATE QT_NO_KEYWORDS)
    target_link_libraries(${anchor} PRIVATE Qt6::Core nlohmann_json::nlohmann_json)
    if(kind STREQUAL "widgets")
      target_link_libraries(${anchor} PRIVATE Qt6::Widgets)
    elseif(kind STREQUAL "test")
      target_link_libraries(${anchor} PRIVATE GTest::gtest GTest::gmock)
      target_compile_options(${anchor} PRIVATE ${PLIMSET_TEST_SANITIZE_OPTIONS})
    endif()
    target_precompile_headers(${anchor} PRIVATE ${PLIMSET_PCH_${kind}})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${anchor})
endfunction()

# plimset_library(<target> [MODEL] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# MODEL marks a library whose code must include no widget header; tools/check-layers.sh checks it.
function(plimset_library target)
  cmake_parse_arguments(ARG "MODEL" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${PLIMSET_WARNINGS})
  if(PLIMSET_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  if(NOT ARG_MODEL AND "Qt6::Widgets" IN_LIST ARG_PUBLIC_LIBS)
    plimset_use_pch(${target} widgets)
  else()
    plimset_use_pch(${target} model)
  endif()
  if(ARG_MODEL)
    foreach(src ${ARG_SOURCES})
      get_filename_component(abs ${src} ABSOLUTE)
      set_property(GLOBAL APPEND PROPERTY PLIMSET_MODEL_SOURCES ${abs})
    endforeach()
  endif()
endfunction()

function(plimset_write_model_sources)
  get_property(srcs GLOBAL PROPERTY PLIMSET_MODEL_SOURCES)
  list(JOIN srcs "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/model-sources.txt "${text}\n")
endfunction()

# The optimised lane of `make test` (tools/test-optimised.sh): the program, the tests marked OPTIMISED and the
# benchmarks' smoke runs, built with -O2 in a folder of their own; `plimset_optimised_lane` builds just those.
# Their ctest entries carry the label `optimised`.
if(NOT TARGET plimset_optimised_lane)
  add_custom_target(plimset_optimised_lane)
endif()

# plimset_add_test(<name> LABEL unit|screen|slow SOURCES ... LIBS ... [GUI] [OPTIMISED] [TIMEOUT s] [SHARDS n])
# One executable per test file group; runs on Qt's offscreen platform with a pinned clock, data folder, locale
# and time zone. GUI gives the program an application object (screen tests). SHARDS splits the program's tests
# over n ctest entries (<name>/0 ...; GoogleTest's sharding), which run side by side. OPTIMISED also runs the
# test in the optimised lane: what only an optimised build can judge (memory given back, which the sanitizers'
# allocator holds on to) or only has the time for there (the long kill loop).
function(plimset_add_test name)
  cmake_parse_arguments(ARG "GUI;OPTIMISED" "LABEL;TIMEOUT;SHARDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    # A time-out only ends a test that hangs; it measures nothing. Screens under the sanitizers paint every settled
    # step, several times slower than the optimised build, and beside another build a test takes two to four times
    # as long again (a screen test of 100 s on a quiet machine reached its 300 there), so each kind gets about six
    # times what its slowest member takes on a quiet machine. The slow tests run whole programs of ours side by
    # side (their waits' guards: tests/support/AppProcesses.h).
    if(ARG_LABEL STREQUAL "unit")
      set(ARG_TIMEOUT 300)
    elseif(ARG_LABEL STREQUAL "slow")
      set(ARG_TIMEOUT 900)
    else()
      set(ARG_TIMEOUT 600)
    endif()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${PLIMSET_WARNINGS} ${PLIMSET_TEST_SANITIZE_OPTIONS})
  if(ARG_GUI OR ARG_LABEL STREQUAL "screen")
    set(support plimset_testsupport_gui)
  else()
    set(support plimset_testsupport)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${support} GTest::gtest GTest::gmock)
  plimset_use_pch(${name} test)
  # A fresh build has no record of earlier runs' times: the slow tests (whole programs, kill loops) start first so
  # that none of them is left running alone at the end.
  if(ARG_LABEL STREQUAL "slow")
    set(cost 100)
  elseif(ARG_LABEL STREQUAL "screen")
    set(cost 10)
  else()
    set(cost 1)
  endif()
  set(labels ${ARG_LABEL})
  if(ARG_OPTIMISED)
    list(APPEND labels optimised)
    add_dependencies(plimset_optimised_lane ${name})
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;TZ=UTC;LANG=en_US.UTF-8;LC_ALL=en_US.UTF-8;PLIMSET_RESOURCES=${PLIMSET_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
      add_test(NAME ${name}/${index} COMMAND ${name})
      set_tests_properties(${name}/${index} PROPERTIES COST ${cost} LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES COST ${cost} LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "${environment}")
  endif()
endfunction()

# plimset_script_tests(<test> ... [LOCALE ll_CC]): the settings of tests that run the program on a script (screen
# tests, no display, the pinned time zone; en_US unless LOCALE says otherwise).
function(plimset_script_tests)
  cmake_parse_arguments(ARG "" "LOCALE" "" ${ARGN})
  if(NOT ARG_LOCALE)
    set(ARG_LOCALE en_US)
  endif()
  set_tests_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES
    COST 10
    LABELS screen
    TIMEOUT 600
    ENVIRONMENT "TZ=UTC;LANG=${ARG_LOCALE}.UTF-8;LC_ALL=${ARG_LOCALE}.UTF-8;PLIMSET_RESOURCES=${PLIMSET_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
endfunction()
