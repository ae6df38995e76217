#include "app/embedded_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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
  EXPECT_NE(html.find("<script"), std::string::npos);
}

TEST(EmbeddedAssets, SortedAndLookedUpByExactPath) {
  auto assets = embedded_assets();
  EXPECT_TRUE(std::is_sorted(assets.begin(), assets.end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
  EXPECT_EQ(find_embedded_asset("index.htm"), nullptr);
  EXPECT_EQ(find_embedded_asset(""), nullptr);
}

}  // namespace
}  // namespace vedided::app
