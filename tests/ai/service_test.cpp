// The three AI exchanges against a loopback fake of the AI service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/body_text.h"
#include "ai/debug_text.h"
#include "ai/service_call.h"
#include "ai/tagging.h"
#include "ai/translation.h"
#include "common/json/json.h"
#include "test_support/fake_service.h"
#include "test_support/log_capture.h"
#include "test_support/patience.h"

namespace vedided::ai {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;

// The values serve several tests: the id "42" can be matched by a numeric 42 in an answer, the
// quotes in the title show how the log escapes it, and the second song has no title but does have
// an existing tag.
AIRequest two_songs() {
  Json value = {{"songs",
                 {{{"id", "42"}, {"filePath", "a/one.mp3"}, {"title", "One \"1\""}},
                  {{"id", "b"}, {"filePath", "two.flac"}, {"existingTags", {"x"}}}}},
                {"tags", {{{"groupName", "风格"}, {"tags", {"流行"}}}}}};
  return AIRequest::deserialize(value).value();
}

// A capture holds both streams in one list. Filtering keeps the order within a stream, so the
// tests can check lines by index, but it drops how the two streams were interleaved.
std::vector<std::string> lines_of(const test_support::LogCapture& log, log::Stream stream) {
  std::vector<std::string> out;
  for (const auto& [s, line] : log.entries()) {
    if (s == stream) out.push_back(line);
  }
  return out;
}

// Answers POSTs to `path`; the bodies they carried are kept in `bodies`, when given.
void answer(httplib::Server& server, const char* path, std::string body, int status = 200,
            std::string type = "application/json", std::vector<std::string>* bodies = nullptr) {
  // The handler runs after this function has returned, so it captures copies of the path, body and
  // type. Only the pointer to `bodies` is copied, so the caller's vector must still exist when a
  // request arrives.
  server.Post(path, [=](const httplib::Request& req, httplib::Response& res) {
    if (bodies != nullptr) bodies->push_back(req.body);
    res.status = status;
    res.set_content(body, type);
  });
}

TEST(AITagging, SendsTheSortedBodyAndReadsTheFullForm) {
  test_support::FakeService fake;
  std::vector<std::string> bodies;
  answer(fake.server(), "/api/ai/tag",
         R"({"success":true,"songs":[{"id":"zz","filePath":"p","tags":{"风格":"流行"}}]})", 200,
         "application/json", &bodies);
  // Routes are added before the server starts. The returned base address goes in front of the path
  // that the tagging kind supplies.
  const std::string base = fake.start();
  test_support::LogCapture log;
  const AIRequest request = two_songs();
  // The answer gives the tag value as a bare string, "流行", and the result holds it as a list of
  // one item.
  Result<AIResponseFromWorker> r = run_tagging(kBatchTagging, base, request);
  ASSERT_TRUE(r.ok()) << r.error();
  // Songs of the full form come back as they are, even with ids that were not sent.
  EXPECT_EQ(r->serialize(), R"({"songs":[{"id":"zz","filePath":"p","tags":{"风格":["流行"]}}]})");

  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/api/ai/tag");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header_count("User-Agent"), 0u);
  // This is an allow-list, so a header that is not named here fails the test. The REMOTE_ and
  // LOCAL_ entries are put among the request's headers by the httplib server itself and did not
  // travel over the wire.
  for (const auto& [name, value] : sent.headers) {
    EXPECT_TRUE(name == "Host" || name == "Accept" || name == "Content-Type" ||
                name == "Content-Length" || name == "REMOTE_ADDR" || name == "REMOTE_PORT" ||
                name == "LOCAL_ADDR" || name == "LOCAL_PORT")
        << name << ": " << value;
  }
  ASSERT_EQ(bodies.size(), 1u);
  // The first check ties the sent bytes to the body builder. The second pins their opening text on
  // its own, so a change in the builder cannot pass unnoticed; rfind with position 0 looks only at
  // the start of the string.
  EXPECT_EQ(bodies[0], json::write_value(ai_tagging_body(request)));
  EXPECT_EQ(bodies[0].rfind(R"({"examples":[],"songs":[{"album":null,"artist":null,)", 0), 0u);

  const std::vector<std::string> out = lines_of(log, log::Stream::kOutput);
  // The indented request body takes up a varying number of lines, so the lines before it are
  // checked from the front and those after it from the back. This guard keeps both kinds of index
  // inside the vector.
  ASSERT_GE(out.size(), 8u);
  EXPECT_EQ(out[0], "=== AI批量打标签请求 ===");
  EXPECT_EQ(out[1], "歌曲数量: 2");
  EXPECT_EQ(out[2], R"(歌曲ID列表: ["42", "b"])");
  EXPECT_EQ(out[3], "完整请求: {");
  EXPECT_EQ(out[4], R"(  "examples": [],)");
  const std::size_t end = out.size();
  EXPECT_EQ(out[end - 5], "=== 请求结束 ===");
  EXPECT_EQ(out[end - 4], "=== AI原始响应 ===");
  EXPECT_EQ(out[end - 2], "=== 响应结束 ===");
  EXPECT_EQ(out[end - 1], "=== AI打标签完成，共 1 首歌曲 ===");
  // An answer in the full form logs no error, whereas falling back to the simple form leaves one
  // line on this stream.
  EXPECT_TRUE(lines_of(log, log::Stream::kError).empty());
}

TEST(AITagging, SimpleFormMapsBackToTheRequestSongs) {
  test_support::FakeService fake;
  // Four answer songs become three. The number 42 matches the request's "42", "nope" matches
  // nothing and is dropped, "b" gets its path from the request and not from the answer, and the
  // second "42" is kept as a further entry. Among the tags, the number 1 is left out of its list
  // and null becomes an empty list.
  answer(fake.server(), "/api/ai/tag/single",
         R"({"songs":[{"id":42,"tags":{"风格":["流行",1]}},{"id":"nope","tags":{}},)"
         R"({"id":"b","filePath":"ignored","tags":{}},{"id":"42","tags":{"g":null}}]})");
  const std::string base = fake.start();
  test_support::LogCapture log;
  Result<AIResponseFromWorker> r = run_tagging(kSingleTagging, base, two_songs());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->serialize(),
            R"({"songs":[{"id":"42","filePath":"a/one.mp3","tags":{"风格":["流行"]}},)"
            R"({"id":"b","filePath":"two.flac","tags":{}},)"
            R"({"id":"42","filePath":"a/one.mp3","tags":{"g":[]}}]})");
  const std::vector<std::string> out = lines_of(log, log::Stream::kOutput);
  EXPECT_EQ(out[0], "=== AI单个打标签请求 ===");
  // The outer Some says that there is a first song and the inner one that it has a title. The
  // title is quoted with its inner quotes escaped.
  EXPECT_EQ(out[1], R"(歌曲: Some(Some("One \"1\"")))");
  EXPECT_EQ(out.back(), "=== AI单个打标签完成 ===");
  const std::vector<std::string> err = lines_of(log, log::Stream::kError);
  ASSERT_EQ(err.size(), 1u);
  // Column 18 is where the number ends: {"songs":[{"id": fills columns 1 to 16 and the digits of
  // 42 are columns 17 and 18. The full form is tried first, so this line is logged even though the
  // call succeeds.
  EXPECT_EQ(err[0],
            "解析完整格式失败: invalid type: integer `42`, expected a string at line 1 column 18, "
            "尝试解析简单格式");
}

TEST(AITagging, RequestLogForEmptyAndUntitledRequests) {
  test_support::FakeService fake;
  answer(fake.server(), "/api/ai/tag/single", R"({"songs":[{"id":"x","tags":{}}]})");
  const std::string base = fake.start();
  // The two rows tell apart a request with no first song, logged as None, from one whose first
  // song has no title, logged as Some(None).
  struct Case {
    Json songs;
    const char* line;
  } cases[] = {{Json::array(), "歌曲: None"},
               {{{{"id", "1"}, {"filePath", "f"}}}, "歌曲: Some(None)"}};
  for (const Case& c : cases) {
    // A new capture for each run makes index 1 the line after this run's heading and not one left
    // from an earlier run.
    test_support::LogCapture log;
    AIRequest request =
        AIRequest::deserialize({{"songs", c.songs}, {"tags", Json::array()}}).value();
    Result<AIResponseFromWorker> r = run_tagging(kSingleTagging, base, request);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->songs.empty());  // the only answer song matches nothing that was sent
    EXPECT_EQ(lines_of(log, log::Stream::kOutput)[1], c.line);
  }
  test_support::LogCapture log;
  AIRequest none =
      AIRequest::deserialize({{"songs", Json::array()}, {"tags", Json::array()}}).value();
  // The call fails because the fake has no such route, yet the request lines below are present,
  // since they are logged whatever the outcome of the call.
  ASSERT_TRUE(run_tagging(kBatchTagging, base, none).ok() == false);  // no /api/ai/tag route
  EXPECT_EQ(lines_of(log, log::Stream::kOutput)[1], "歌曲数量: 0");
  EXPECT_EQ(lines_of(log, log::Stream::kOutput)[2], "歌曲ID列表: []");
}

TEST(AITagging, Failures) {
  test_support::FakeService fake;
  answer(fake.server(), "/err/api/ai/tag", "boom", 500, "text/plain");
  answer(fake.server(), "/gone/api/ai/tag", "missing", 404, "text/plain");
  answer(fake.server(), "/empty/api/ai/tag", "");
  // One byte over the limit is the smallest body that must be refused. The bodies in the other
  // rows are far below it.
  answer(fake.server(), "/huge/api/ai/tag", std::string(kMaxAnswerBytes + 1, ' '));
  const std::string base = fake.start();
  // The base path selects the route, and with it the failure. For a bad status the returned error
  // leaves out the service's own text ("boom"), which goes only to the log, so the two expected
  // strings differ.
  struct Case {
    std::string base;
    const char* error;
    const char* first_err_line;
  } cases[] = {
      {base + "/err", "AI服务错误: 500 Internal Server Error",
       "AI服务错误 (500 Internal Server Error): boom"},
      {base + "/gone", "AI服务错误: 404 Not Found", "AI服务错误 (404 Not Found): missing"},
      {base + "/empty", "解析失败: EOF while parsing a value at line 1 column 0",
       "解析完整格式失败: EOF while parsing a value at line 1 column 0, 尝试解析简单格式"},
      {base + "/huge", "解析失败: too large: the body is larger than 16777216 bytes",
       "解析失败: too large: the body is larger than 16777216 bytes"},
  };
  for (const Case& c : cases) {
    test_support::LogCapture log;
    Result<AIResponseFromWorker> r = run_tagging(kBatchTagging, c.base, two_songs());
    ASSERT_FALSE(r.ok()) << c.base;
    EXPECT_EQ(r.error(), c.error);
    const std::vector<std::string> err = lines_of(log, log::Stream::kError);
    ASSERT_FALSE(err.empty());
    // Only the first error line is compared, so a row does not fix what may be logged after it.
    EXPECT_EQ(err[0], c.first_err_line);
    if (c.base == base + "/huge") {
      // The raw-answer block says why it holds no answer.
      const std::vector<std::string> out = lines_of(log, log::Stream::kOutput);
      // The block is the last thing logged: a failed exchange has no completion line after it,
      // unlike a successful one.
      const std::vector<std::string> tail(out.end() - 3, out.end());
      EXPECT_EQ(tail, (std::vector<std::string>{
                          "=== AI原始响应 ===", "too large: the body is larger than 16777216 bytes",
                          "=== 响应结束 ==="}));
    }
  }
}

TEST(AITagging, StallsEndWithinTheTimeLimit) {
  // The kind is copied so that the shorter time limit applies to this test alone.
  TaggingKind quick = kBatchTagging;
  quick.timeout = test_support::kStallLimit;  // the partial answer's head arrives first
  {
    test_support::RawResponder silent("");
    test_support::LogCapture log;
    Result<AIResponseFromWorker> r = run_tagging(quick, silent.url(), two_songs());
    ASSERT_FALSE(r.ok());
    // Only the prefix is fixed, because the rest of the text comes from the transport error.
    EXPECT_EQ(r.error().rfind("请求失败: ", 0), 0u) << r.error();
    EXPECT_EQ(lines_of(log, log::Stream::kError)[0].rfind("AI请求失败: ", 0), 0u);
  }
  {
    // The head promises 100 bytes but only the four bytes {"so follow. The head did arrive, so
    // this counts as a parse failure and not a request failure, and the error is the one for an
    // empty body: column 0 shows that the four bytes were not parsed.
    test_support::RawResponder partial(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"so");
    test_support::LogCapture log;
    Result<AIResponseFromWorker> r = run_tagging(quick, partial.url(), two_songs());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "解析失败: EOF while parsing a value at line 1 column 0");
  }
}

TEST(AITranslation, GbkAnswerAndLogLines) {
  test_support::FakeService fake;
  std::vector<std::string> bodies;
  // {"translated_text":"你好","x":1} in GBK.
  answer(fake.server(), "/api/ai/translate", "{\"translated_text\":\"\xC4\xE3\xBA\xC3\",\"x\":1}",
         200, "application/json; charset=\"GBK\"", &bodies);
  const std::string base = fake.start();
  test_support::LogCapture log;
  // The fields are given in order: the lyric text, then the target language.
  AITranslateLyricRequest request{"[00:01.00]hello", "简体中文"};
  Result<AITranslateLyricResponse> r = run_translation(base, request);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->serialize(), R"({"translated_text":"你好"})");
  const auto sent = fake.requests().at(0);
  EXPECT_EQ(sent.path, "/api/ai/translate");
  EXPECT_EQ(bodies.at(0), R"({"lyric_text":"[00:01.00]hello","target_language":"简体中文"})");
  EXPECT_EQ(sent.header_count("User-Agent"), 0u);
  // The raw answer is logged after conversion from GBK and still has the key x, which the result
  // above leaves out. Comparing the whole list also shows that a translation logs no request
  // block, unlike tagging.
  EXPECT_EQ(
      lines_of(log, log::Stream::kOutput),
      (std::vector<std::string>{"=== AI翻译原始响应 ===", R"({"translated_text":"你好","x":1})",
                                "=== 响应结束 ===", "=== AI翻译完成 ==="}));
}

TEST(AITranslation, Failures) {
  test_support::FakeService fake;
  answer(fake.server(), "/busy/api/ai/translate", "later", 503, "text/plain");
  answer(fake.server(), "/null/api/ai/translate", R"({"translated_text":null})");
  const std::string base = fake.start();
  {
    test_support::LogCapture log;
    Result<AITranslateLyricResponse> r = run_translation(base + "/busy", {"a", "b"});
    EXPECT_EQ(r.error(), "AI翻译服务错误: 503 Service Unavailable");
    // Comparing with a one-item list checks both the text and that nothing else was logged as an
    // error.
    EXPECT_EQ(lines_of(log, log::Stream::kError),
              std::vector<std::string>{"AI翻译服务错误 (503 Service Unavailable): later"});
  }
  {
    test_support::LogCapture log;
    Result<AITranslateLyricResponse> r = run_translation(base + "/null", {"a", "b"});
    // Column 23 is the last letter of null: the brace is column 1, the quoted key fills 2 to 18,
    // the colon is 19 and null fills 20 to 23.
    EXPECT_EQ(r.error(), "解析失败: invalid type: null, expected a string at line 1 column 23");
    EXPECT_EQ(lines_of(log, log::Stream::kError),
              std::vector<std::string>{
                  "解析AI翻译响应失败: invalid type: null, expected a string at line 1 column 23"});
  }
  {
    test_support::RawResponder silent("");
    test_support::LogCapture log;
    Result<AITranslateLyricResponse> r =
        run_translation(silent.url(), {"a", "b"}, milliseconds(300));
    EXPECT_EQ(r.error().rfind("请求失败: ", 0), 0u) << r.error();
    EXPECT_EQ(lines_of(log, log::Stream::kError).at(0).rfind("AI翻译请求失败: ", 0), 0u);
    // With no answer there is no raw-answer block, and nothing is written to this stream before
    // the request is sent.
    EXPECT_TRUE(lines_of(log, log::Stream::kOutput).empty());
  }
}

TEST(AIBodyText, DeclaredCharsets) {
  // The charset parameter is found whatever its case and with or without a space before it. An
  // absent or unknown charset means UTF-8, where a byte that cannot be decoded, such as \xFF,
  // becomes U+FFFD (EF BF BD). The GB18030 row uses a four-byte sequence, 81 30 81 30, which
  // stands for U+0080.
  struct Case {
    std::string bytes;
    const char* type;
    const char* text;
  } cases[] = {
      {"\xC4\xE3", "application/json;charset=gb2312", "你"},
      {"\x81\x30\x81\x30", "text/plain; Charset=GB18030", "\xC2\x80"},
      {"\xE9", "text/plain; charset=iso-8859-1", "é"},
      {"ok\xFF", "application/json", "ok\xEF\xBF\xBD"},
      {"ok\xFF", "application/json; charset=no-such-charset", "ok\xEF\xBF\xBD"},
      {"\xC3\xA9", "", "é"},
  };
  for (const Case& c : cases) EXPECT_EQ(body_text(c.bytes, c.type), c.text) << c.type;
}

TEST(AIDebugText, EscapesAsTheRequestLogShowsThem) {
  EXPECT_EQ(debug_quoted("a\"b\\c\t\r\n"), R"("a\"b\\c\t\r\n")");
  // The explicit length 3 is needed because a string built from the bare literal would end at the
  // zero byte.
  EXPECT_EQ(debug_quoted(std::string("x\0y", 3)), R"("x\0y")");
  // The combining accent CC 81, the no-break space C2 A0 and the control byte 01 are written as
  // code points in lower-case hex without leading zeros, while the plain space and 歌 stay as they
  // are.
  EXPECT_EQ(debug_quoted("e\xCC\x81 \xC2\xA0\x01 歌"), R"("e\u{301} \u{a0}\u{1} 歌")");
}

}  // namespace
}  // namespace vedided::ai
