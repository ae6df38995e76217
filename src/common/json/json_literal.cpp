// The JSON library's "_json" string literal, defined once here: the copy of the library's header
// that the build uses declares it only (see cmake/VedidedJsonHeader.cmake), so that units that
// never use it do not instantiate the parser for it.
#include <nlohmann/json.hpp>

#ifdef VEDIDED_JSON_LITERAL_DECLARED_ONLY
nlohmann::json nlohmann::literals::json_literals::operator""_json(const char* s, std::size_t n) {
  return nlohmann::json::parse(s, s + n);
}
#endif
