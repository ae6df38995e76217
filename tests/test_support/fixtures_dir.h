// Where the committed test fixtures are: tests/fixtures of the checkout that built the tests, as
// an absolute path. It is compiled into one generated source rather than given to every test
// source on the compiler's command line, so that objects built in one checkout serve another one
// through the compiler cache. Any thread; never fails.
#pragma once

namespace vedided::test_support {

const char* fixtures_dir();

}  // namespace vedided::test_support

#define VEDIDED_FIXTURES_DIR (::vedided::test_support::fixtures_dir())
