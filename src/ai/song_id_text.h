// The text of a numeric song id: integers that fit u64 (or i64 when negative) as their digits;
// other numbers by their shortest round-trip digits, positional for decimal exponents -5 to 15
// (always with a fraction: "42.0", "0.00001"), else "d.ddde+X" / "d.ddde-X"; "-0.0" for minus
// zero. Pure.
#pragma once

#include <cstdint>
#include <string>

namespace vedided::ai {

std::string song_id_text(std::uint64_t value);
std::string song_id_text(std::int64_t value);
std::string song_id_text(double value);  // finite

}  // namespace vedided::ai
