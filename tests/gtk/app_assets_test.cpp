/*
 * Checks which URIs are answered with the embedded page, which ones count as the application's own
 * page, and how the generated window icon looks. The URI cases call stateless-looking lookups with
 * literal strings, refused ones included. The icon case samples raw pixels and counts colours
 * instead of comparing a stored picture.
 */
#include "host/gtk/app_assets.h"

#include <gtest/gtest.h>

#include <string>

#include "host/gtk/default_icon.h"

namespace vedided::host::gtk {
namespace {

TEST(AppAssets, ServesThePageFromTheAppOriginOnly) {
  AssetAnswer page = answer_asset_request("app://localhost/index.html");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_NE(page.bytes.find("<div id=\"root\""), std::string_view::npos);

  AssetAnswer with_query = answer_asset_request("app://localhost/index.html?x=1#top");
  EXPECT_EQ(with_query.status, 200);
  // Equal data pointers, not just equal text: the query and fragment are ignored and both answers
  // view the same bytes.
  EXPECT_EQ(with_query.bytes.data(), page.bytes.data());

  for (const char* uri : {"app://localhost/", "app://localhost/missing.js",
                          "app://localhost/../index.html", "app://other/index.html",
                          "app://localhost.evil/index.html", "music://localhost/index.html"}) {
    EXPECT_EQ(answer_asset_request(uri).status, 404) << uri;
  }
}

TEST(AppAssets, OnlyTheAppOriginIsANavigationTarget) {
  EXPECT_TRUE(is_app_page_uri("app://localhost/index.html"));
  EXPECT_TRUE(is_app_page_uri("app://localhost/index.html#settings"));
  for (const char* uri : {"file:///home/u/Music/a.mp3", "https://www.vedided.com/",
                          "app://localhost.evil/", "app://localhost", "about:blank",
                          "music://localhost/?path=%2Fa", "APP://localhost/index.html"}) {
    EXPECT_FALSE(is_app_page_uri(uri)) << uri;
  }
}

TEST(DefaultIcon, IsADarkDiscWithACyanNoteAndClearCorners) {
  const IconPixels& px = default_window_icon();
  // Rows follow each other, four bytes a pixel with alpha last.
  auto at = [&](int x, int y) { return &px[(y * kDefaultIconSize + x) * 4]; };
  for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) {
    EXPECT_EQ(at(x, y)[3], 0) << x << "," << y;
  }
  int cyan = 0, dark = 0;
  for (int y = 0; y < kDefaultIconSize; ++y) {
    for (int x = 0; x < kDefaultIconSize; ++x) {
      const uint8_t* p = at(x, y);
      // Half-transparent edge pixels count for neither colour.
      if (p[3] < 255) continue;
      if (p[2] > 200 && p[1] > 150 && p[0] < 80) ++cyan;
      if (p[0] < 40 && p[1] < 40 && p[2] < 40) ++dark;
    }
  }
  EXPECT_GT(cyan, 10);
  EXPECT_GT(dark, 60);
  EXPECT_EQ(at(8, 1)[3], 255);  // the disc reaches the top edge's middle
}

}  // namespace
}  // namespace vedided::host::gtk
