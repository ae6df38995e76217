// Two tables the text-repair tests share: correct names and titles with accented letters from
// several European languages, and Chinese texts (simplified and traditional, alone and beside
// Latin letters) with their GBK bytes; and the readings a tag gives of such bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vedided::test_support {

// Correct text that every tag form must give back exactly (the Latin-1 form only what it can hold).
inline constexpr const char* kAccentedNames[] = {
    "Björk",
    "Jóga",
    "Sigur Rós",
    "Hoppípolla",
    "Ágætis byrjun",
    "Sæglópur",
    "Ólafur Arnalds",
    "Emilíana Torrini",
    "Björk Guðmundsdóttir",
    "Þú og ég",
    "Måneskin",
    "Röyksopp",
    "Mø",
    "Bjørn Eidsvåg",
    "Ålesund",
    "Kärlekens tunga",
    "Tiësto",
    "Mötley Crüe",
    "Motörhead",
    "Hüsker Dü",
    "Blue Öyster Cult",
    "Queensrÿche",
    "Händel",
    "Herbert Grönemeyer",
    "Die Ärzte",
    "Tränen lügen nicht",
    "Grüße aus Köln",
    "Für Elise",
    "Über den Wolken",
    "Müßiggang",
    "Céline Dion",
    "Françoise Hardy",
    "Édith Piaf",
    "Mylène Farmer",
    "Désenchantée",
    "Ça plane pour moi",
    "Alizée",
    "Noël",
    "Déjà vu",
    "Là-bas",
    "Renée",
    "Señorita",
    "Maná",
    "Corazón espinado",
    "Bésame mucho",
    "Rosalía",
    "Joaquín Sabina",
    "Héroes del Silencio",
    "Mañana",
    "¿Quién será?",
    "Niña Pastori",
    "Ojalá",
    "Coração",
    "Canção do Mar",
    "Águas de Março",
    "São João",
    "Maria Bethânia",
    "Construção",
    "Ó gente da minha terra",
    "Antonín Dvořák",
    "Leoš Janáček",
    "Bedřich Smetana",
    "Má vlast",
    "Lucie Bílá",
    "Jaromír Nohavica",
    "Sezen Aksu",
    "Gülümse",
    "Müslüm Gürses",
    "Zülfü Livaneli",
    "Barış Manço",
    "Şımarık",
    "Ajda Pekkan – Bambaşka",
    "Beyoncé",
    "Café del Mar",
    "Café",
    "Chloé",
    "José González",
    "Zoë Keating",
    "Sinéad O'Connor",
    "Ane Brun – Älska",
    "Ärzte",
    "ÉTÉ",
    "DÉJÀ VU",
    "MÖTLEY CRÜE",
    // A degree sign or an ordinal indicator beside digits, and one accented letter said again.
    "24°C",
    "36°C",
    "100°C",
    "-18°C",
    "Hot 40°C",
    "451°F",
    "1°Maggio",
    "3ºB",
    "1ªA",
    "2ª Parte",
    "1º de Maio",
    "Nº 9",
    "90°",
    "ÉÉ",
    "ÖÖÖÖ",
    // Signs of numbers and measures between digits and letters, or opening a word, and short runs
    // of accented capitals sharing their mark or their base letter.
    "2×LP",
    "3×CD",
    "2×CD",
    "4×4",
    "A×B",
    "8÷2",
    "5±2V",
    "100µs",
    "5µF",
    "10µm",
    "µs",
    "x²y",
    "m²K",
    "km²",
    "E=mc²",
    "x³y",
    "2½Men",
    "1½ Men",
    "¼Tone",
    "½Life",
    "°C",
    "°F",
    "Room at °C",
    "ÄÖ",
    "ÉÈ",
    "ÄÖÜ",
    "ÉÊË",
};

struct ChineseText {
  const char* text;
  const char* gbk_hex;  // the text's GBK bytes
};

inline constexpr ChineseText kChineseTexts[] = {
    {"你好", "c4e3bac3"},
    {"王菲", "cdf5b7c6"},
    {"周杰伦", "d6dcbddcc2d7"},
    {"G.E.M.邓紫棋", "472e452e4d2eb5cbd7cfc6e5"},
    {"Jay Chou 周杰伦", "4a61792043686f7520d6dcbddcc2d7"},
    {"張學友", "8f888c57d3d1"},
    {"鄧麗君", "e087fb90befd"},
    {"林憶蓮", "c1d6919bc98f"},
    {"五月天", "cee5d4c2ccec"},
    {"陈奕迅", "b3c2dec8d1b8"},
    {"蔡依林", "b2ccd2c0c1d6"},
    {"梁靜茹", "c1baec6fc8e3"},
    {"孙燕姿", "cbefd1e0d7cb"},
    {"王力宏", "cdf5c1a6baea"},
    {"刘德华", "c1f5b5c2bbaa"},
    {"劉德華", "84a2b5c2c841"},
    {"S.H.E 不想长大", "532e482e4520b2bbcfebb3a4b4f3"},
    {"F.I.R.飛兒樂團", "462e492e522eef7783ba98b78846"},
    {"BEYOND 海闊天空", "4245594f4e4420baa3e99fccecbfd5"},
    {"范特西", "b7b6ccd8cef7"},
    {"七里香", "c6dfc0efcfe3"},
    {"K歌之王", "4bb8e8d6aecdf5"},
    {"十年 (Live)", "caaec4ea20284c69766529"},
    {"Eason Chan 陳奕迅", "4561736f6e204368616e20ea90dec8d1b8"},
    {"Twins - 下一站天后", "5477696e73202d20cfc2d2bbd5beccecbaf3"},
    {"A-Lin 给我一个理由忘记", "412d4c696e20b8f8ced2d2bbb8f6c0edd3c9cdfcbcc7"},
    {"告白气球", "b8e6b0d7c6f8c7f2"},
    {"晴天", "c7e7ccec"},
    {"愛你一萬年", "90dbc4e3d2bbc866c4ea"},
    {"後來", "e1e181ed"},
};
// The bytes written as `hex` (two lowercase digits a byte).
inline std::string bytes_of_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// `bytes` read as Latin-1, as UTF-8: what a tag gives of GBK bytes in a Latin-1 frame.
inline std::string latin1_reading(std::string_view bytes) {
  std::string out;
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    if (u < 0x80) {
      out += b;
    } else {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// The Latin-1 bytes of UTF-8 `text`; nothing when it holds a character above U+00FF.
inline std::optional<std::string> latin1_bytes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x80) {
      out += text[i];
    } else if ((u == 0xC2 || u == 0xC3) && i + 1 < text.size()) {
      out += static_cast<char>(((u & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace vedided::test_support
