#include "shell/media/music_scheme.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "library_fixture.h"
#include "test_support/link_swapper.h"
#include "test_support/raw_client.h"

namespace vedided::media {
namespace {

using test::Library;
using test::pattern_bytes;
using test_support::encode_path;

// The bytes a host adapter would send for the response body.
std::string body_bytes(MusicResponse& r) {
  // The body is either text held in memory or an open file span, and both are reduced to one
  // string here. The loop ends when length reaches 0, so it relies on read_next_chunk lowering the
  // length of the span it is given.
  if (auto* bytes = std::get_if<std::string>(&r.body)) return *bytes;
  auto& file = std::get<FileBody>(r.body);
  std::string out;
  char buf[64];  // small chunks: the span is read piece by piece
  while (file.length > 0) {
    auto n = read_next_chunk(file, buf, sizeof buf);
    // ADD_FAILURE records the failure but does not leave the function, so the break is needed to
    // keep *n from being read on an error.
    if (!n.ok()) ADD_FAILURE() << n.error();
    if (!n.ok()) break;
    out.append(buf, *n);
  }
  return out;
}

class MusicScheme : public ::testing::Test {
 protected:
  MusicResponse serve(const std::string& uri, http_server::HeaderList headers = {},
                      std::string method = "GET") {
    return serve_music_uri({std::move(method), uri, std::move(headers)}, lib_.provider());
  }
  // The path is percent-encoded because characters such as '&' or '%' in a folder name would
  // otherwise change the query.
  std::string uri_for(const std::string& name) {
    return "music://localhost/?path=" + encode_path(lib_.path(name));
  }
  Library lib_;
};

TEST_F(MusicScheme, ServesTheWholeFileWithItsHeadersInOrder) {
  for (const char* method : {"GET", "HEAD", "POST"}) {  // any method is served
    MusicResponse r = serve(uri_for("song.mp3"), {}, method);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers, (http_server::HeaderList{{"Content-Type", "audio/mpeg"},
                                                  {"Accept-Ranges", "bytes"},
                                                  {"Content-Length", "1000"}}));
    EXPECT_EQ(body_bytes(r), pattern_bytes(1000));
  }
}

TEST_F(MusicScheme, ServesOneRangeWith206) {
  MusicResponse r = serve(uri_for("song.mp3"), {{"RANGE", "bytes=100-199"}});
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.headers, (http_server::HeaderList{{"Content-Type", "audio/mpeg"},
                                                {"Accept-Ranges", "bytes"},
                                                {"Content-Range", "bytes 100-199/1000"},
                                                {"Content-Length", "100"}}));
  // Both ends of the range are inclusive: 100-199 is 100 bytes starting at offset 100.
  EXPECT_EQ(body_bytes(r), pattern_bytes(1000).substr(100, 100));
}

TEST_F(MusicScheme, UnusableRangesGiveTheWholeFile) {
  // A range that cannot be used is ignored, not answered with an error such as 416, so the player
  // still gets the complete file.
  const http_server::HeaderList cases[] = {
      {{"Range", "bytes=0-1,5-6"}},
      {{"Range", "bytes=2000-"}},
      {{"Range", "bytes=0-9\xC3\xA9"}},  // non-ASCII: the header counts as absent
      {{"Range", "bytes=0-9\x01"}},
  };
  for (const auto& headers : cases) {
    MusicResponse r = serve(uri_for("song.mp3"), headers);
    EXPECT_EQ(r.status, 200) << headers[0].second;
    EXPECT_EQ(body_bytes(r).size(), 1000u);
  }
  // Tabs do not make the header unusable the way \x01 does; they are trimmed before parsing.
  MusicResponse tab = serve(uri_for("song.mp3"), {{"Range", "\tbytes=0-9\t"}});
  EXPECT_EQ(tab.status, 206);
}

TEST_F(MusicScheme, EmptyFileIs200WithLengthZeroEvenWithRange) {
  // No range fits a file of size 0, so "bytes=0-" falls back to the 200 reply and no Content-Range
  // appears.
  for (const http_server::HeaderList& headers :
       {http_server::HeaderList{}, http_server::HeaderList{{"Range", "bytes=0-"}}}) {
    MusicResponse r = serve(uri_for("empty.opus"), headers);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>{"Content-Length", "0"}));
    EXPECT_EQ(r.headers.front().second, "audio/opus");
    EXPECT_EQ(body_bytes(r), "");
  }
}

TEST_F(MusicScheme, PathIsTheFirstRawPathPair) {
  std::string a = encode_path(lib_.path("a.wav"));
  std::string b = encode_path(lib_.path("b.wav"));
  MusicResponse first = serve("music://localhost/?path=" + a + "&path=" + b);
  EXPECT_EQ(body_bytes(first), "first");
  // Keys are compared before decoding, so "p%61th" is passed over although it decodes to "path",
  // and the second pair is used. parse_query_params decodes its keys, so the two readers of a
  // query differ here.
  MusicResponse skipping = serve("music://localhost/?p%61th=" + a + "&path=" + b);
  EXPECT_EQ(body_bytes(skipping), "second");
  // '+' stays '+', %2B decodes to '+', a lone % stays.
  std::string plus = lib_.path("a+b.flac");
  // The unencoded and the encoded form must both reach the same file, whose name holds a real plus
  // sign.
  EXPECT_EQ(serve("music://localhost/?path=" + plus).status, 200);
  EXPECT_EQ(serve("music://localhost/?path=" + encode_path(plus)).status, 200);
  EXPECT_EQ(serve("music://localhost/?path=" + lib_.path("%zz.ogg")).status, 200);
}

// Without a usable path pair the status is 400, while a present but empty value is 404. Something
// that is no regular file is 404, and a file that exists outside the root is 403, whether it is
// reached directly, through a link or through "..".
TEST_F(MusicScheme, FailuresAreBareStatuses) {
  struct Case {
    std::string uri;
    int status;
  } cases[] = {
      {"music://localhost/", 400},
      {"music://localhost/?x=1&path", 400},
      {"music://localhost/?p%61th=" + encode_path(lib_.path("song.mp3")), 400},
      {"music://localhost/?path=", 404},
      {uri_for("missing.mp3"), 404},
      {uri_for("sub"), 404},       // a directory
      {uri_for("pipe.mp3"), 404},  // a FIFO without a writer: must not block
      {uri_for("song.mp3") + "%00.txt", 404},
      {"music://localhost/?path=" + encode_path((lib_.outside() / "secret.mp3").string()), 403},
      {uri_for("link-out.mp3"), 403},
      {uri_for("sub/../../outside/secret.mp3"), 403},
  };
  for (const auto& c : cases) {
    MusicResponse r = serve(c.uri);
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_TRUE(r.headers.empty()) << c.uri;
    EXPECT_EQ(body_bytes(r), "") << c.uri;
  }
}

TEST_F(MusicScheme, LinksInsideTheRootAreServed) {
  MusicResponse r = serve(uri_for("link-in.mp3"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body_bytes(r), pattern_bytes(1000));
}

TEST_F(MusicScheme, UnsetRootRefusesEveryFile) {
  // The file still exists on disk, so the 403 comes from the missing root and not from a failed
  // lookup.
  lib_.unset = true;
  EXPECT_EQ(serve(uri_for("song.mp3")).status, 403);
}

// A folder inside the library, or the library root itself, swapped for a link out of it.
TEST_F(MusicScheme, SwappingAFolderForALinkNeverServesBytesFromOutside) {
  for (const test::SwapCase& c : test::swap_cases(lib_)) {
    int served = 0, leaked = 0;
    unsigned long swaps = 0;
    {
      // The swapper lives in its own block so that it is destroyed, and the folder no longer
      // changes, before the results are checked.
      test_support::LinkSwapper swapper(c.swapped, lib_.outside());
      const test_support::RaceRounds rounds(3000);
      // The flag tells the round counter whether the race has shown both things it needs: a served
      // file and a completed swap.
      for (int i = 0; rounds.go_on(i, served > 0 && swapper.swaps() > 0); ++i) {
        MusicResponse r = serve(uri_for(c.file));
        // Refusals are expected while the link is in place. What matters is that a 200 carries the
        // bytes of the file inside the library.
        if (r.status != 200) continue;
        ++served;
        if (body_bytes(r) != "inside") ++leaked;
      }
      // The count is copied out because the swapper is gone by the time it is checked.
      swaps = swapper.swaps();
    }
    EXPECT_EQ(leaked, 0) << c.file;
    // Without these two checks the test would pass with no leak simply because nothing was served
    // or nothing was swapped.
    EXPECT_GT(served, 0) << c.file;
    EXPECT_GT(swaps, 0u) << c.file;
  }
}

}  // namespace
}  // namespace vedided::media
