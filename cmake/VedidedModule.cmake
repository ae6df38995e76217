# vedided_shared_pch(<target> [OPTIONS <options>...] [LIBS <targets>...] HEADERS <headers>...)
# Makes <target>, an object library whose only job is one precompiled header that other targets
# built with the same flags reuse (REUSE_FROM). Made once; later calls return.
function(vedided_shared_pch target)
  if(TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(P "" "" "OPTIONS;LIBS;HEADERS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled header's own translation unit.\n")
  endif()
  add_library(${target} OBJECT ${source})
  target_compile_options(${target} PRIVATE ${P_OPTIONS})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  target_precompile_headers(${target} PRIVATE ${P_HEADERS})
endfunction()

# The core's modules share a precompiled header of the standard headers that nearly every source
# includes, parsed once instead of in each of two hundred sources. The modules that reach the JSON
# library (the record headers of every module above the JSON module include it) share one that holds
# the library's header too; the modules below it (common, HTTP, the servers, the tag formats) share
# one without it, so that their units neither read it nor instantiate what its header defines.
set(VEDIDED_PCH_STANDARD_HEADERS <algorithm> <atomic> <chrono> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <string> <string_view> <thread> <unordered_map> <vector>)
function(vedided_use_core_pch target with_json)
  if(with_json)
    vedided_shared_pch(vedided_core_pch LIBS nlohmann_json::nlohmann_json
      HEADERS <nlohmann/json.hpp> ${VEDIDED_PCH_STANDARD_HEADERS})
    target_precompile_headers(${target} REUSE_FROM vedided_core_pch)
  else()
    vedided_shared_pch(vedided_base_pch HEADERS ${VEDIDED_PCH_STANDARD_HEADERS})
    target_precompile_headers(${target} REUSE_FROM vedided_base_pch)
  endif()
endfunction()

# vedided_unity_batches(<target> <batch> [<sources>...])
# Compiles <target>'s sources <batch> to a unit (CMake's unity build; 1: each alone): a unit reads
# the precompiled header and the headers its sources share once, and instantiates their common
# templates once. The <sources> named (relative to the calling folder) stay alone, because their
# file-scope names clash with another source's.
function(vedided_unity_batches target batch)
  if(batch GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    foreach(source IN LISTS ARGN)
      set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()

set(VEDIDED_UNITY_BATCH 8 CACHE STRING "Product sources compiled together in one unit (1: each alone)")

# vedided_module(<name> [DEPS <modules>...] [LIBS <targets>...] [PUBLIC_LIBS <targets>...]
#                [ALONE <sources>...])
# Declares the static library vedided_<name> from the .cpp files of the calling folder and of its
# internal/ subfolder with the folders inside it (other subfolders are modules of their own),
# VEDIDED_UNITY_BATCH sources to a unit but for those named ALONE. DEPS names other modules
# (without the prefix). LIBS are third-party targets used only inside the module's sources: they
# are linked privately, so their headers and definitions do not reach the module's users.
# PUBLIC_LIBS are the ones whose types appear in the module's public headers.
function(vedided_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;PUBLIC_LIBS;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE internal_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cpp)
  list(APPEND sources ${internal_sources})
  # Whether the module reaches the JSON library: itself, or through a module it depends on.
  get_property(json_modules GLOBAL PROPERTY VEDIDED_JSON_MODULES)
  set(with_json OFF)
  if(name STREQUAL "json" OR "nlohmann_json::nlohmann_json" IN_LIST M_LIBS
     OR "nlohmann_json::nlohmann_json" IN_LIST M_PUBLIC_LIBS)
    set(with_json ON)
  endif()
  foreach(dep IN LISTS M_DEPS)
    if(dep IN_LIST json_modules)
      set(with_json ON)
    endif()
  endforeach()
  if(with_json)
    set_property(GLOBAL APPEND PROPERTY VEDIDED_JSON_MODULES ${name})
  endif()
  if(sources)
    add_library(vedided_${name} STATIC ${sources})
    vedided_use_core_pch(vedided_${name} ${with_json})
    vedided_unity_batches(vedided_${name} ${VEDIDED_UNITY_BATCH} ${M_ALONE})
    set(scope PUBLIC)
    set(private_scope PRIVATE)
  else()
    add_library(vedided_${name} INTERFACE)
    set(scope INTERFACE)
    set(private_scope INTERFACE)
  endif()
  target_include_directories(vedided_${name} ${scope} ${CMAKE_SOURCE_DIR}/src)
  foreach(dep IN LISTS M_DEPS)
    target_link_libraries(vedided_${name} ${scope} vedided_${dep})
  endforeach()
  if(M_PUBLIC_LIBS)
    target_link_libraries(vedided_${name} ${scope} ${M_PUBLIC_LIBS})
  endif()
  if(M_LIBS)
    target_link_libraries(vedided_${name} ${private_scope} ${M_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VEDIDED_MODULES vedided_${name})
endfunction()

# Test programs are compiled without optimisation (the code under test keeps its own flags) and
# share one precompiled header of the test framework, the JSON library and the standard headers
# that most tests include: together they halve the build's time on a small machine.
set(VEDIDED_TEST_COMPILE_OPTIONS -O0)
function(vedided_test_compile_settings target use_shared_pch)
  vedided_shared_pch(vedided_test_pch OPTIONS ${VEDIDED_TEST_COMPILE_OPTIONS}
    LIBS GTest::gmock GTest::gtest nlohmann_json::nlohmann_json
    HEADERS <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
            <algorithm> <atomic> <chrono> <filesystem> <fstream> <functional> <future> <map>
            <mutex> <optional> <set> <string> <string_view> <thread> <vector>)
  target_compile_options(${target} PRIVATE ${VEDIDED_TEST_COMPILE_OPTIONS})
  if(use_shared_pch)
    target_precompile_headers(${target} REUSE_FROM vedided_test_pch)
  endif()
endfunction()

# Test sources are compiled a few to a unit too: most of a test unit's time is spent
# instantiating the same framework and JSON templates and reading the precompiled header.
# VEDIDED_TEST_UNITY_BATCH is the number of sources per unit (1: one unit per source, as written).
# A suite names the sources that cannot share a unit with ALONE.
set(VEDIDED_TEST_UNITY_BATCH 6 CACHE STRING "Test sources compiled together in one unit (1: each alone)")

# vedided_test_suite(<name> [NO_SHARED_PCH] [DEPS <modules>...] [LIBS <targets>...]
#                    [RUN_UNDER <command>...] [ALONE <sources>...])
# Builds <name>_tests from the .cpp files of the calling folder and registers its tests. Every
# test program has the loopback guard (tests/test_support/loopback_guard.cpp) and links the tests'
# fault-injection environment (vedided_test_fault_env). RUN_UNDER is a
# command line that every run of the program (listing and each test) is started through, such as
# a private session bus. NO_SHARED_PCH is for suites built with other preprocessor settings
# (the toolkit's -pthread), where the shared precompiled header does not apply.
function(vedided_test_suite name)
  cmake_parse_arguments(T "NO_SHARED_PCH" "" "DEPS;LIBS;RUN_UNDER;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()  # a folder without test sources builds no program
  endif()
  add_executable(${name}_tests ${sources} ${CMAKE_SOURCE_DIR}/tests/test_support/loopback_guard.cpp)
  vedided_unity_batches(${name}_tests ${VEDIDED_TEST_UNITY_BATCH} ${T_ALONE})
  if(T_NO_SHARED_PCH)
    vedided_test_compile_settings(${name}_tests OFF)
  else()
    vedided_test_compile_settings(${name}_tests ON)
  endif()
  foreach(dep IN LISTS T_DEPS)
    if(dep STREQUAL "core")
      target_link_libraries(${name}_tests PRIVATE vedided_core)
    else()
      target_link_libraries(${name}_tests PRIVATE vedided_${dep})
    endif()
  endforeach()
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name}_tests PRIVATE ${T_LIBS} vedided_http vedided_test_fault_env
    vedided_test_fixtures
    GTest::gmock GTest::gtest_main)
  if(T_RUN_UNDER)
    set_property(TARGET ${name}_tests PROPERTY CROSSCOMPILING_EMULATOR ${T_RUN_UNDER})
  endif()
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# vedided_bench(<name> [DEPS <modules>...] [LIBS <targets>...])
# Builds <name>_bench (Google Benchmark) from the .cpp files of the calling folder.
function(vedided_bench name)
  cmake_parse_arguments(B "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_bench ${sources})
  foreach(dep IN LISTS B_DEPS)
    target_link_libraries(${name}_bench PRIVATE vedided_${dep})
  endforeach()
  # The tests' header-only helpers (test_support/) serve the benchmarks too.
  target_include_directories(${name}_bench PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench
    ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name}_bench PRIVATE
    VEDIDED_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(${name}_bench PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
