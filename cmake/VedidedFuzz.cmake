# The fuzz build (VEDIDED_BUILD_FUZZ): a build folder of its own, configured with clang, in which
# every module is compiled for libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, so
# that the fuzz targets test the modules' own code with the same dependencies as the product.
# Only the modules and the fuzz targets are declared; the programs, tests and page are not.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VEDIDED_BUILD_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
set(VEDIDED_BUILD_TESTS OFF)
set(VEDIDED_BUILD_BENCH OFF)
set(VEDIDED_BUILD_DESKTOP OFF)
set(VEDIDED_BUILD_PAGE OFF)
add_compile_options(-O1 -fsanitize=fuzzer-no-link,address,undefined
  -fno-sanitize-recover=undefined
  -fsanitize-ignorelist=${CMAKE_SOURCE_DIR}/tests/fuzz/sanitizer_ignorelist.txt)
add_link_options(-fsanitize=address,undefined)
