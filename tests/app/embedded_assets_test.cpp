/*
 * Checks the table of files built into the program: which paths it holds, how a path is looked up,
 * and what bytes and content type come back. A lookup gives a pointer to an entry or null, so the
 * tests assert the pointer before reading bytes through it. The last test holds the table against
 * the files in VEDIDED_PAGE_DIST_DIR, which must exist at run time and come from the same build.
 */
#include "app/embedded_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/product.h"

namespace vedided::app {
namespace {

TEST(EmbeddedAssets, PageIsOneSelfContainedFile) {
  const EmbeddedAsset* index = find_embedded_asset("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(find_embedded_asset("index.html"), index);
  std::string html(index->bytes);
  EXPECT_NE(html.find("<div id=\"root\">"), std::string::npos);
  // Script and style are inline: nothing is loaded from another file.
  EXPECT_EQ(html.find("<script type=\"module\" crossorigin src="), std::string::npos);
  EXPECT_EQ(html.find("<link rel=\"stylesheet\""), std::string::npos);
  // A page with no script at all would pass the searches above, so one must be present.
  EXPECT_NE(html.find("<script"), std::string::npos);
}

// The page takes its version from the same generated header as the native side.
TEST(EmbeddedAssets, PageCarriesTheProductVersion) {
  const EmbeddedAsset* index = find_embedded_asset("/index.html");
  ASSERT_NE(index, nullptr);
  std::string html(index->bytes);
  // The minifier may quote the string with any of the three quote characters.
  bool found = false;
  // The quotes are part of the search: for a version 1.2.3, text such as 11.2.3 does not count as
  // a match.
  for (char q : {'"', '\'', '`'})
    found |= html.find(q + std::string(product::kVersion) + q) != std::string::npos;
  EXPECT_TRUE(found) << product::kVersion;
}

TEST(EmbeddedAssets, SortedAndLookedUpByExactPath) {
  auto assets = embedded_assets();
  EXPECT_TRUE(std::is_sorted(assets.begin(), assets.end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
  // A stored path cut short by one letter finds nothing, so a lookup that settles for the nearest
  // entry fails here.
  EXPECT_EQ(find_embedded_asset("index.htm"), nullptr);
  EXPECT_EQ(find_embedded_asset(""), nullptr);
}

TEST(EmbeddedAssets, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {{"/index.html", "text/html"},
                        {"/INDEX.HTML", "text/html"},
                        {"/assets/a.js", "text/javascript"},
                        {"/a.css", "text/css"},
                        {"/LOGO.png", "image/png"},
                        {"/README.md", "text/markdown"},
                        {"/font.woff2", "font/woff2"},
                        {"/x.svg", "image/svg+xml"},
                        {"/noextension", "application/octet-stream"},
                        {"/.hidden", "application/octet-stream"},
                        {"/dir.html/file", "application/octet-stream"},
                        {"/a.unknown", "application/octet-stream"}};
  for (const Case& c : cases) EXPECT_EQ(asset_content_type(c.path), c.type) << c.path;
}

TEST(EmbeddedAssets, HoldsThePageTheLogoAndTheNote) {
  std::vector<std::string> paths;
  for (const EmbeddedAsset& a : embedded_assets()) paths.emplace_back(a.path);
  // Byte order puts capitals first: 'L' is 76, 'R' 82 and 'i' 105. Stored paths have no leading
  // slash.
  EXPECT_EQ(paths, (std::vector<std::string>{"LOGO.png", "README.md", "index.html"}));

  const EmbeddedAsset* logo = find_embedded_asset("/LOGO.png");
  ASSERT_NE(logo, nullptr);
  // PNG signature, then the IHDR chunk: width and height big-endian, bit depth 8, colour type 6.
  const std::string_view png = logo->bytes;
  // 8 signature bytes and an IHDR chunk of 4 + 4 + 13 + 4 make 33, so the reads below, up to index
  // 25, stay in range.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    // The cast stops a byte of 0x80 or more from being sign-extended over the higher bits. Bytes
    // 00 00 02 00 give 0, 0, 2, then 512.
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(png[at + i]);
    return v;
  };
  EXPECT_EQ(be32(16), 512u);
  EXPECT_EQ(be32(20), 512u);
  EXPECT_EQ(static_cast<uint8_t>(png[24]), 8);
  EXPECT_EQ(static_cast<uint8_t>(png[25]), 6);

  const EmbeddedAsset* readme = find_embedded_asset("/README.md");
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->bytes.substr(0, 2), "# ");
}

// Stored compressed, served as the build wrote each file, byte for byte.
TEST(EmbeddedAssets, ServedBytesEqualTheBuiltFilesAndAreStoredCompressed) {
  namespace fs = std::filesystem;
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(VEDIDED_PAGE_DIST_DIR)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = entry.path().filename().string();
    const EmbeddedAsset* asset = find_embedded_asset("/" + name);
    ASSERT_NE(asset, nullptr) << name;
    EXPECT_TRUE(asset->bytes == source) << name;
    EXPECT_LT(asset->stored_size, source.size()) << name;
  }
  // The loop shows that each built file is in the table; equal counts show that the table holds
  // nothing else.
  EXPECT_EQ(files, embedded_assets().size());
}

}  // namespace
}  // namespace vedided::app
