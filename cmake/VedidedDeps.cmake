# Third-party libraries, all from Debian packages; nothing is downloaded at configure time.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(RapidJSON QUIET)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(TBB REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib>=1.13)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
# The embedded page is stored Brotli-compressed: the build tool encodes, the core decodes.
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

# Header-only libraries as interface targets.
add_library(vedided_rapidjson INTERFACE)
target_compile_definitions(vedided_rapidjson INTERFACE RAPIDJSON_HAS_STDSTRING=1)
add_library(vedided_asio INTERFACE)
target_compile_definitions(vedided_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(vedided_asio INTERFACE Threads::Threads)
# The loopback fakes of the tests and benchmarks serve through cpp-httplib; the product does not
# use it. Debian builds it as a shared library with TLS, zlib and Brotli support: code that
# includes its header must see the same settings (they change the size of its classes), so they
# come from the library's own pkg-config file.
if(VEDIDED_BUILD_TESTS OR VEDIDED_BUILD_BENCH)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(vedided_httplib INTERFACE)
  target_link_libraries(vedided_httplib INTERFACE PkgConfig::HTTPLIB)
  target_link_libraries(vedided_httplib INTERFACE Threads::Threads)
endif()

if(VEDIDED_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VEDIDED_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(VEDIDED_BUILD_DESKTOP)
  pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(APPINDICATOR IMPORTED_TARGET ayatana-appindicator3-0.1)
endif()
