/*
 * Pins the two steps that give a track its id: the path is made relative to the library root, then
 * hashed. Any change in how the first step spells a path changes the id.
 */
#include "library/track_identity.h"

#include <gtest/gtest.h>

#include "common/digest.h"

namespace vedided::library {
namespace {

TEST(TrackIdentity, RelativePathsAgainstTheRoot) {
  struct Case {
    const char* root;
    const char* path;
    const char* rel;
  };
  // The root is matched by whole components, so "/music2" is not under "/music", and extra slashes
  // do not count.
  const Case cases[] = {
      {"/music", "/music/a/b.mp3", "a/b.mp3"},
      {"/music/", "/music/a/b.mp3", "a/b.mp3"},
      {"/music", "/music//a/b.mp3", "a/b.mp3"},
      {"/music", "/music", ""},
      {"/music", "/music2/b.mp3", "/music2/b.mp3"},  // not under it: the whole path
      {"/music", "/other/music/b.mp3", "/other/music/b.mp3"},
      {"/music", "/music/\xff.mp3", "\xEF\xBF\xBD.mp3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_relative_to_root(c.root, c.path), c.rel) << c.path << " under " << c.root;
  }
}

TEST(TrackIdentity, IdIsTheMd5OfTheRelativePath) {
  EXPECT_EQ(track_id_from_rel_path("Album/Track01.mp3"), md5_hex("Album/Track01.mp3"));
  // The MD5 of empty input, written out so that the expectation does not lean on md5_hex.
  EXPECT_EQ(track_id_from_rel_path(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_NE(track_id_from_rel_path("a.mp3"), track_id_from_rel_path("A.mp3"));
}

}  // namespace
}  // namespace vedided::library
