# The JSON library's header defines its "_json" string literal inline, and that body (a parse of a
# character range) makes every unit that includes the header instantiate the library's whole
# parser, whether the unit parses or not: a second or more of every unit's compile, precompiled
# header or not (the compiler does the instantiations at the end of each unit). This writes a copy
# of the installed header in which the literal is only declared, and puts it before the system
# headers of every target; the one definition is in src/common/json/json_literal.cpp. When the
# installed header does not hold the expected definition, no copy is made and the installed one is
# used as it is.
get_target_property(vedided_json_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_file(VEDIDED_NLOHMANN_JSON_HPP nlohmann/json.hpp HINTS ${vedided_json_dirs})
if(NOT VEDIDED_NLOHMANN_JSON_HPP)
  return()
endif()
file(READ ${VEDIDED_NLOHMANN_JSON_HPP} vedided_json_text)
set(vedided_json_inline_literal [=[
inline nlohmann::json operator "" _json(const char* s, std::size_t n)
{
    return nlohmann::json::parse(s, s + n);
}]=])
string(FIND "${vedided_json_text}" "${vedided_json_inline_literal}" vedided_json_at)
if(vedided_json_at EQUAL -1)
  message(STATUS "JSON header: ${VEDIDED_NLOHMANN_JSON_HPP} used as installed")
  return()
endif()
string(REPLACE "${vedided_json_inline_literal}"
  "nlohmann::json operator \"\" _json(const char* s, std::size_t n);\n#define VEDIDED_JSON_LITERAL_DECLARED_ONLY 1"
  vedided_json_text "${vedided_json_text}")
set(vedided_json_dir ${CMAKE_BINARY_DIR}/generated/json_header)
# Rewritten only when the text changes, so that a new configure does not rebuild everything.
file(WRITE ${vedided_json_dir}/json.hpp.new "${vedided_json_text}")
configure_file(${vedided_json_dir}/json.hpp.new ${vedided_json_dir}/nlohmann/json.hpp COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEDIDED_NLOHMANN_JSON_HPP})
include_directories(BEFORE SYSTEM ${vedided_json_dir})
message(STATUS "JSON header: ${VEDIDED_NLOHMANN_JSON_HPP} with its string literal declared only")
