// The pull commands against a fake phone: the save-path check, the download's steps in their
// order (skip before the network, status, body, duplicate, write) with nothing left behind by a
// failure, writes that stay in the library while its folders are swapped for links, and the
// batch-hash filter.
#include "wifi_transfer/pull.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "common/temp_names.h"
#include "common/unique_fd.h"
#include "scan/quick_hash.h"
#include "test_support/fake_service.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/link_swapper.h"
#include "test_support/log_capture.h"
#include "test_support/patience.h"
#include "test_support/processes.h"
#include "test_support/temp_dir.h"
#include "wifi_transfer/cache_fixture.h"
#include "wifi_transfer/write_roads.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using test_support::FakeService;
using test_support::put;
using test_support::RawResponder;
using test_support::slurp;
using test_support::TempDir;
using test_support::write_hashed_cache;

// Every entry below `dir`, as paths relative to it.
std::vector<std::string> entries(const stdfs::path& dir) {
  // Folders are listed as well as files, so a test that compares this list also notices an empty
  // folder left behind.
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    out.push_back(stdfs::relative(e.path(), dir).string());
  // Directory iteration has no defined order, and the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// A library in a temporary folder and a phone that serves the contents of files_. A test fills
// files_, builds a request with request() and save(), and then looks at the result, the disk and
// the requests the phone received.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder may itself be reached through a link. Its canonical spelling lets the
    // tests compare result paths and log lines as plain strings.
    root_ = stdfs::canonical(library_.path()).string();
    phone_.server().Get(
        R"(/download/.*)", [this](const httplib::Request& req, httplib::Response& r) {
          // The lookup uses the target as it was sent, still percent-encoded. Keys in files_ must
          // therefore be encoded too: "Music/a b.mp3" is found only under "Music%2Fa%20b.mp3", and
          // a wrongly encoded request ends in the 404 below.
          auto it = files_.find(req.target.substr(std::string("/download/").size()));
          if (it == files_.end()) {
            r.status = 404;
            r.set_content("no such file", "text/plain");
            return;
          }
          r.set_content(it->second, "application/octet-stream");
        });
    phone_.start();
  }
  DownloadRequest request(const std::string& rel, const std::string& save,
                          bool skip = false) const {
    // The port is read at the time of the call, so this is for use after SetUp has started the
    // phone. The last field asks for an existing, non-empty target to be skipped.
    return {"127.0.0.1", phone_.port(), rel, save, root_, skip};
  }
  std::string save(const std::string& name) const { return root_ + "/_from_mobile/" + name; }

  TempDir library_;
  std::string root_;
  std::map<std::string, std::string> files_;  // encoded path -> bytes
  FakeService phone_;
};

TEST_F(Download, WritesTheFileAndEqualContentAgain) {
  std::string bytes(700 * 1024, '\0');
  // The pattern repeats every 251 bytes, which does not divide any power of two. A block of such a
  // size written twice, left out or put in the wrong place therefore changes the content.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  files_["Music%2Fa%20b.mp3"] = bytes;
  files_["Other%2Fsame.mp3"] = bytes;
  test_support::LogCapture log;

  // Skipping is asked for, but the target does not exist yet, so the download goes ahead.
  Result<WifiDownloadResult> got =
      download_file_from_device(request("Music\\a b.mp3", save("a b.mp3"), true), fs::system_env());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "downloaded");
  EXPECT_EQ(got->existing_path, std::nullopt);
  EXPECT_TRUE(slurp(save("a b.mp3")) == bytes);
  // The finished file is the only entry, so no temporary stays beside it.
  EXPECT_EQ(entries(root_ + "/_from_mobile"), std::vector<std::string>{"a b.mp3"});
  ASSERT_EQ(phone_.requests().size(), 1u);
  EXPECT_EQ(phone_.requests()[0].path, "/download/Music%2Fa%20b.mp3");
  EXPECT_EQ(phone_.requests()[0].header_count("Accept"), 0u);
  // The log names the path as the caller wrote it, with its backslash, and not the normalised form
  // used in the request.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[WiFi] 下载文件哈希: " + scan::quick_hash_bytes(bytes) +
                                     " (Music\\a b.mp3)"});

  // Pulled files never enter the library's index: the same content under another name is
  // written as well, and a pulled file that the user deletes comes again in the same run.
  got = download_file_from_device(request("Other/same.mp3", save("same.mp3"), true),
                                  fs::system_env());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "downloaded");
  EXPECT_TRUE(slurp(save("same.mp3")) == bytes);
  // With the file gone from disk, neither the skip check nor the duplicate check may hold back the
  // next pull, although the same bytes still lie in same.mp3.
  stdfs::remove(save("a b.mp3"));
  got =
      download_file_from_device(request("Music/a b.mp3", save("a b.mp3"), true), fs::system_env());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "downloaded");
  EXPECT_EQ(entries(root_ + "/_from_mobile"), (std::vector<std::string>{"a b.mp3", "same.mp3"}));
}

TEST_F(Download, LongNamesNeedNoRoomForATemporaryNameAndDeadOnesAreSwept) {
  // Each of the 82 characters takes three bytes in UTF-8, so the name has 82 * 3 + 4 = 250 bytes.
  // With the usual limit of 255 bytes for a name, a temporary name made by adding a longer suffix
  // to it would not fit.
  std::string name;
  for (int i = 0; i < 82; ++i) name += "曲";
  name += ".mp3";
  ASSERT_EQ(name.size(), 250u);
  files_[encode_transfer_path("Phone/" + name)] = "first";
  ASSERT_EQ(
      download_file_from_device(request("Phone/" + name, save(name)), fs::system_env())->status,
      "downloaded");
  EXPECT_EQ(slurp(save(name)), "first");

  // Partial files of pulls that were killed: their process is gone. Only the temporaries' own
  // form is swept; names of earlier forms may be anybody's and stay.
  const pid_t gone = test_support::gone_process();
  // The form of a temporary: the common prefix, the process id, a hyphen and sixteen hexadecimal
  // digits. The id belongs to a process that has ended, so nobody is still writing this file.
  const std::string dead =
      std::string(fs::kTempPrefix) + std::to_string(gone) + "-0123456789abcdef";
  const std::vector<std::string> kept = {".vedided-download-" + std::to_string(gone) + "-7",
                                         ".vedided-staged-" + std::to_string(gone) + "-0", ".mine"};
  put(save(dead), "partial");
  for (const std::string& k : kept) put(save(k), "kept");

  // Replacing the existing file, without unnamed files, in a new run of the program.
  files_[encode_transfer_path("Phone/" + name)] = "second";
  fs::FaultInjectionEnv next_run{fs::system_env()};
  // Without unnamed files the write has to give its temporary a name in the folder, which is the
  // case where the length of the target's name could matter.
  next_run.refuse_unnamed_files();
  Result<WifiDownloadResult> got =
      download_file_from_device(request("Phone/" + name, save(name)), next_run);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "downloaded");
  EXPECT_EQ(slurp(save(name)), "second");
  // The expected listing is the kept names and the song. The dead temporary is missing from it, so
  // the pull itself must have swept it.
  std::vector<std::string> left = kept;
  left.push_back(name);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entries(root_ + "/_from_mobile"), left);
}

// A pull over an existing file keeps its mode (and owner and group where the process may give
// them); over an inside link it writes the link's target and the link stays.
TEST_F(Download, ReplacingKeepsTheFilesAttributesAndWritesThroughAnInsideLink) {
  files_["a.mp3"] = "pulled";
  put(root_ + "/Music/a.mp3", "old");
  ::chmod((root_ + "/Music/a.mp3").c_str(), 0600);
  // Giving a file to another user needs privileges, so the owner and group are set and checked
  // only when the test runs as root.
  const bool root_user = ::geteuid() == 0;
  if (root_user) {
    ASSERT_EQ(::chown((root_ + "/Music/a.mp3").c_str(), 1234, 4321), 0);
  }
  stdfs::create_directories(root_ + "/_from_mobile");
  // The link is relative and resolves from _from_mobile to Music/a.mp3, so it leaves its own
  // folder but stays inside the library.
  stdfs::create_symlink("../Music/a.mp3", save("alias.mp3"));
  Result<WifiDownloadResult> got =
      download_file_from_device(request("a.mp3", save("alias.mp3")), fs::system_env());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "downloaded");
  // Replacing the link itself by a regular file would also make the pulled bytes readable under
  // this name, so the link and its target are checked separately.
  EXPECT_TRUE(stdfs::is_symlink(save("alias.mp3")));
  EXPECT_EQ(slurp(root_ + "/Music/a.mp3"), "pulled");
  struct stat st {};
  ASSERT_EQ(::stat((root_ + "/Music/a.mp3").c_str(), &st), 0);
  // The mask keeps the permission and special bits and drops the file type.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root_user) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
  // The write must leave no temporary beside the link's target either.
  EXPECT_EQ(entries(root_ + "/Music"), std::vector<std::string>{"a.mp3"});

  // A link out of the library stays refused, and what it points at untouched.
  TempDir outside;
  put(outside.path() / "secret.mp3", "secret");
  // This link lies inside the library but its target does not, so the place it resolves to
  // decides, not where the link stands.
  stdfs::create_symlink(outside.path() / "secret.mp3", save("out.mp3"));
  got = download_file_from_device(request("a.mp3", save("out.mp3")), fs::system_env());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "path escape blocked");
  EXPECT_EQ(slurp(outside.path() / "secret.mp3"), "secret");
  EXPECT_TRUE(stdfs::is_symlink(save("out.mp3")));
}

// Runs the same pull over an existing file once for each way of writing that kEveryWriteRoad
// lists. Each attempt needs reset() for the disk and prepare() for its environment before pull().
class PullSteps : public Download, public ::testing::WithParamInterface<WriteRoad> {
 protected:
  void reset() {
    // Removing the whole folder also clears what a crashed attempt left, so every attempt starts
    // from the old song alone with mode 0600.
    stdfs::remove_all(root_ + "/_from_mobile");
    put(save("a.mp3"), "the old song");
    ::chmod(save("a.mp3").c_str(), 0600);
  }
  void prepare(fs::FaultInjectionEnv& env) const { take_road(GetParam(), env); }
  Result<WifiDownloadResult> pull(fs::FsEnv& env) {
    // Skipping is off; otherwise the existing target would end the pull before any write.
    return download_file_from_device(request("a.mp3", save("a.mp3")), env);
  }
};

// A failure at any step of a pull over an existing file: the old file byte for byte with its
// mode and the step's error text, or the new file; no temporary either way. A crash after any
// step: the old file or the new one, and nothing left once the next run has swept the folder.
TEST_P(PullSteps, EveryStepFailedOrCrashedLeavesOldOrNew) {
  const std::string pulled(300000, 'p');
  files_["a.mp3"] = pulled;
  reset();
  // A first pull without faults counts the calls of each kind. These counts bound the loops below,
  // so the steps tested follow the code without a list to maintain, and a kind that is never
  // called is passed over.
  fs::FaultInjectionEnv counting{fs::system_env()};
  prepare(counting);
  ASSERT_TRUE(pull(counting)) << "the pull itself fails";
  ASSERT_TRUE(slurp(save("a.mp3")) == pulled);
  const std::string eio = std::strerror(EIO);
  for (fs::FsCall call : fs::kEveryFsCall) {
    for (int n = 1; n <= counting.count(call); ++n) {
      // Calls that this road refuses by itself are left out, as failing them again would test
      // nothing new.
      if (road_refuses(GetParam(), call, n)) continue;
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + " #" +
                   std::to_string(n));
      reset();
      {
        // A new environment for each attempt, so that n refers to the calls of this pull alone.
        fs::FaultInjectionEnv env{fs::system_env()};
        prepare(env);
        env.fail_nth(call, n, EIO);
        Result<WifiDownloadResult> got = pull(env);
        // A failed call does not have to fail the pull. Where the pull gets past it, the result
        // must be the complete new file.
        if (got) {
          EXPECT_EQ(got->status, "downloaded");
          EXPECT_TRUE(slurp(save("a.mp3")) == pulled);
        } else {
          // The staged body's quick hash reads through the pull's environment too.
          const std::set<std::string> failures = {
              "write file failed: " + eio,
              "create parent failed: " + eio,
              "write file failed: metadata failed: " + eio,
              "write file failed: read head failed: " + eio,
              "write file failed: read tail failed: " + eio,
          };
          EXPECT_TRUE(failures.contains(got.error())) << got.error();
          // An error has to mean that the old file was not touched, not even cut short.
          EXPECT_EQ(slurp(save("a.mp3")), "the old song");
        }
        // From here on the checks hold for both outcomes: one file, no temporary, and the mode of
        // the old file.
        EXPECT_EQ(entries(root_ + "/_from_mobile"), std::vector<std::string>{"a.mp3"});
        struct stat st {};
        ASSERT_EQ(::stat(save("a.mp3").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
      }
      // The failed attempt may have replaced the file, so the crash starts from the old state
      // again.
      reset();
      {
        fs::FaultInjectionEnv env{fs::system_env()};
        prepare(env);
        // The result of this pull is ignored because a crashed program would not have seen it;
        // only the state of the disk counts.
        env.crash_after_nth(call, n);
        (void)pull(env);
      }
      // Unlike after a failure, a temporary may still be here, so the folder is listed only after
      // the sweep.
      const std::string after = slurp(save("a.mp3"));
      EXPECT_TRUE(after == "the old song" || after == pulled);
      UniqueFd folder(::open((root_ + "/_from_mobile").c_str(), O_RDONLY | O_DIRECTORY));
      // The sweep runs on the system environment, as the crashed one stands for a program that no
      // longer runs.
      fs::sweep_temporaries(folder.get(), fs::system_env());
      EXPECT_EQ(entries(root_ + "/_from_mobile"), std::vector<std::string>{"a.mp3"});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, PullSteps, kEveryWriteRoad, road_name);

TEST_F(Download, NoSwapOfAFolderForALinkTakesAPullOutOfTheRoot) {
  TempDir outside;
  stdfs::create_directories(root_ + "/swap");
  // The swapper exchanges this link with the real folder, so the path root/swap names a folder
  // inside the library at one moment and a link to the outside at the next.
  stdfs::create_directory_symlink(outside.path(), root_ + "/alt");
  files_["a.mp3"] = "pulled bytes";
  int downloaded = 0;
  {
    // The swapper lives only in this block, so the exchanges are over before the files are counted
    // below.
    test_support::ExchangeSwapper swapper(root_ + "/swap", root_ + "/alt");
    // Until a hundred of each: both states of the swap meet pulls, also on a loaded machine.
    const test_support::RaceRounds rounds(0);
    for (int i = 0; rounds.go_on(i, downloaded >= 100 && swapper.swaps() >= 100); ++i) {
      // Half into the swapped folder itself, half into a folder the pull has to make in it.
      const std::string folder = root_ + "/swap/" + (i % 2 ? "d" + std::to_string(i) + "/" : "");
      Result<WifiDownloadResult> got = download_file_from_device(
          request("a.mp3", folder + std::to_string(i) + ".mp3"), fs::system_env());
      if (got) {
        EXPECT_EQ(got->status, "downloaded");
        ++downloaded;
      } else {
        // A pull that meets the link may be refused, or may fail while making its folder. Any
        // other error would mean that the swap upset a step it should not reach.
        EXPECT_TRUE(got.error() == "path escape blocked" ||
                    got.error().rfind("create parent failed: ", 0) == 0)
            << got.error();
      }
    }
    EXPECT_GT(swapper.swaps(), 0u);
  }
  // Nothing may have arrived outside, and that includes empty folders made for the odd rounds.
  EXPECT_EQ(entries(outside.path()), std::vector<std::string>{});
  EXPECT_GT(downloaded, 0);
  int in_library = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(root_ + "/swap"))
    in_library += e.is_regular_file() ? 1 : 0;
  // Each reported download must be a file in the real folder, so none was reported and then lost.
  // The count relies on root/swap being the real folder again once the swapper is gone.
  EXPECT_EQ(in_library, downloaded);
}

TEST_F(Download, LibraryContentIsADuplicateAndCreatesNothing) {
  files_["x.mp3"] = "library bytes";
  // Only the cache entry is written; Artist/x.mp3 itself is not put on disk. The duplicate is
  // found by hash in the cache, and the path stored there is what the result reports.
  write_hashed_cache(root_, {{scan::quick_hash_bytes("library bytes"), root_ + "/Artist/x.mp3"}});
  test_support::LogCapture log;
  Result<WifiDownloadResult> got =
      download_file_from_device(request("x.mp3", save("x.mp3")), fs::system_env());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "duplicate_skipped");
  EXPECT_EQ(got->existing_path, root_ + "/Artist/x.mp3");
  // The save folder is missing too, so the duplicate check comes before the parent folder is made.
  EXPECT_EQ(entries(root_), std::vector<std::string>({"_data", "_data/library.json"}));
  // Only the last line is compared, since the pull may log other lines before it.
  EXPECT_EQ(log.lines().back(),
            "[WiFi] 发现相同文件，跳过保存: x.mp3 -> " + root_ + "/Artist/x.mp3");
}

TEST_F(Download, SkipComesBeforeTheNetworkOnlyForNonEmptyTargets) {
  files_["a.mp3"] = "new";
  put(save("a.mp3"), "old");
  put(save("empty.mp3"), "");
  // A peer that accepts and never answers: if the skip came after the request, the pull would wait
  // here, and the connection would be counted.
  RawResponder silent("");
  DownloadRequest unreachable = request("a.mp3", save("a.mp3"), true);
  unreachable.device_port = silent.port();
  test_support::LogCapture log;
  Result<WifiDownloadResult> got = download_file_from_device(unreachable, fs::system_env());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "skipped");
  EXPECT_EQ(got->existing_path, std::nullopt);
  EXPECT_EQ(silent.connections(), 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[WiFi] 文件已存在，跳过下载: " + save("a.mp3")});

  // An empty target counts as missing, so the file is fetched even though skipping is asked for.
  ASSERT_EQ(download_file_from_device(request("a.mp3", save("empty.mp3"), true), fs::system_env())
                ->status,
            "downloaded");
  EXPECT_EQ(slurp(save("empty.mp3")), "new");
  // Without the skip flag the same non-empty target is fetched again and replaced.
  files_["a.mp3"] = "newer";
  ASSERT_EQ(download_file_from_device(request("a.mp3", save("a.mp3")), fs::system_env())->status,
            "downloaded");
  EXPECT_EQ(slurp(save("a.mp3")), "newer");
}

TEST_F(Download, FailuresLeaveNothingBehind) {
  PhoneClientLimits quick;
  quick.download = test_support::kStallLimit;  // the truncated answer's head arrives first
  // The head promises 100000 bytes and 5000 come, so the pull fails in the middle of the body,
  // when some data has already been received.
  RawResponder truncated("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                         std::string(5000, 'x'));
  RawResponder silent("");
  // All cases save over this file with skipping off. A pull that opened or emptied its target
  // before the body was complete would damage it.
  put(save("keep.mp3"), "kept");
  // One row for each stage: a refused status, a body that stops, a head that does not come, and an
  // address with a trailing space that fails before connecting. The error prefix tells the stages
  // apart.
  struct Case {
    std::string rel;
    std::uint16_t port;
    std::string ip;
    std::string error_prefix;
  } cases[] = {
      {"missing.mp3", phone_.port(), "127.0.0.1", "download failed: 404 Not Found"},
      {"t.mp3", truncated.port(), "127.0.0.1", "read response failed: "},
      {"s.mp3", silent.port(), "127.0.0.1", "download request failed: "},
      {"s.mp3", silent.port(), "127.0.0.1 ", "download request failed: invalid device address"},
  };
  for (const Case& c : cases) {
    DownloadRequest r = request(c.rel, save("keep.mp3"));
    r.device_ip = c.ip;
    r.device_port = c.port;
    const auto start = std::chrono::steady_clock::now();
    Result<WifiDownloadResult> got = download_file_from_device(r, fs::system_env(), quick);
    ASSERT_FALSE(got) << c.rel;
    EXPECT_EQ(got.error().rfind(c.error_prefix, 0), 0u) << got.error();
    // Staying below the default download limit shows that the shorter one passed in was used.
    EXPECT_LT(std::chrono::steady_clock::now() - start, PhoneClientLimits().download);
    EXPECT_EQ(entries(root_ + "/_from_mobile"), std::vector<std::string>{"keep.mp3"});
    EXPECT_EQ(slurp(save("keep.mp3")), "kept");
  }
  // The connection is from the third case; the fourth uses the same port but is refused at the
  // address check.
  EXPECT_EQ(silent.connections(), 1);
}

// Where a save path lands: inside the root by components (the root as written, with a trailing
// separator, or its canonical spelling), or refused. A file standing at the expected place makes
// the pull skip it, which shows the place without any request.
TEST_F(Download, SavePathsMustLieInsideTheRootByComponents) {
  // The root is a subfolder here, so that a sibling such as "lib2" and the parent lie within reach
  // of the test.
  const std::string lib = root_ + "/lib";
  const std::string link = root_ + "/link";
  stdfs::create_directories(lib);
  stdfs::create_directory_symlink(lib, link);
  // "in" is the place where the file is expected, or empty for a refusal. "lib//./x/../a.mp3/"
  // comes down to lib/a.mp3. "lib2/a.mp3" starts with the characters of the root but is a
  // different component, so a comparison of string prefixes would wrongly let it in. The root
  // itself is refused as well, and so is a relative path under an absolute root.
  struct Case {
    std::string save, root;
    std::optional<std::string> in;
  } cases[] = {
      {lib + "/_from_mobile/a.mp3", lib, lib + "/_from_mobile/a.mp3"},
      {lib + "//./x/../a.mp3/", lib + "/", lib + "/a.mp3"},
      {lib + "\\_from_mobile\\b.mp3", lib, lib + "/_from_mobile/b.mp3"},
      {lib + "/c.mp3", link, lib + "/c.mp3"},  // the root's canonical spelling
      {link + "/d.mp3", link, link + "/d.mp3"},
      {lib, lib, std::nullopt},
      {lib + "/..", lib, std::nullopt},
      {lib + "/../outside/a.mp3", lib, std::nullopt},
      {lib + "2/a.mp3", lib, std::nullopt},
      {"/../x", "/", std::nullopt},
      {"lib/a.mp3", "/lib", std::nullopt},
  };
  for (const Case& c : cases) {
    // The file must be there and not empty, because an empty one would be fetched instead of
    // skipped.
    if (c.in) put(*c.in, "here");
    DownloadRequest asked{"127.0.0.1", phone_.port(), "a.mp3", c.save, c.root, true};
    Result<WifiDownloadResult> got = download_file_from_device(asked, fs::system_env());
    if (c.in) {
      ASSERT_TRUE(got) << c.save << ": " << got.error();
      EXPECT_EQ(got->status, "skipped") << c.save;
    } else {
      ASSERT_FALSE(got) << c.save;
      EXPECT_EQ(got.error(), "path escape blocked") << c.save;
    }
  }
  // Neither the skipped nor the refused paths have asked the phone for anything.
  EXPECT_TRUE(phone_.requests().empty());
}

TEST_F(Download, SavePathsLeavingTheLibraryAreRefusedBeforeTheNetwork) {
  TempDir outside;
  // A folder link that leads out of the library, for the rows below that are inside the root only
  // by spelling.
  stdfs::create_directory_symlink(outside.path(), root_ + "/out");
  put(root_ + "/file", "f");
  files_["a.mp3"] = "bytes";
  // "out/deeper" does not exist, so its refusal has to come from the link above it. "file/a.mp3"
  // stays inside the library but has a regular file as its parent, which is another error. The
  // last row gives its length, 20, so that the zero byte stays in the string; without it the
  // literal would end at "a" and name an ordinary path.
  struct Case {
    std::string save;
    std::string error;
  } cases[] = {
      {root_ + "/../escaped.mp3", "path escape blocked"},
      {root_ + "/_from_mobile/../../escaped.mp3", "path escape blocked"},
      {root_ + "2/a.mp3", "path escape blocked"},
      {root_ + "/out/a.mp3", "path escape blocked"},
      {root_ + "/out/deeper/a.mp3", "path escape blocked"},
      {root_ + "/file/a.mp3", "create parent failed: Not a directory"},
      {root_ + std::string("/_from_mobile/a\0.mp3", 20), "path escape blocked"},
  };
  for (const Case& c : cases) {
    Result<WifiDownloadResult> got =
        download_file_from_device(request("a.mp3", c.save), fs::system_env());
    ASSERT_FALSE(got) << c.save;
    EXPECT_EQ(got.error(), c.error) << c.save;
  }
  // The phone could have served a.mp3, so the empty request list shows that the refusals came
  // first.
  EXPECT_TRUE(phone_.requests().empty());
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  // The first two rows both aim at this place, one level above the root.
  EXPECT_FALSE(stdfs::exists(stdfs::path(root_).parent_path() / "escaped.mp3"));
}

// A library and a phone that answers only /batch-hash. A test calls serve() once and can then
// filter several times against the same answer.
class Filter : public ::testing::Test {
 protected:
  void serve(int status, std::string body) {
    phone_.server().Get("/batch-hash",
                        [status, body](const httplib::Request&, httplib::Response& r) {
                          r.status = status;
                          r.set_content(body, "application/json");
                        });
    phone_.start();
  }
  TempDir library_;
  FakeService phone_;
};

TEST_F(Filter, KeepsWhatTheLibraryLacksInThePhonesOrder) {
  const std::string known = scan::quick_hash_bytes("known");
  // The same hash in capitals, to show that hashes are compared as exact strings.
  std::string upper = known;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The list mixes both accepted forms of an entry: objects with relPath and hash, and a plain
  // pair such as ["d","x"].
  serve(200, R"([{"relPath":"a","hash":")" + known + R"("},{"relPath":"b","hash":"x"},)" +
                 R"({"relPath":"c","hash":")" + upper + R"("},["d","x"]])");
  const std::string root = library_.path().string();

  // The library has no cache yet, so nothing is known and all four entries count as new.
  Result<std::vector<BatchHashResult>> all =
      filter_new_phone_files("127.0.0.1", phone_.port(), root, fs::system_env());
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->size(), 4u);

  // From now on the library knows one hash. The filter reads the cache on each call, so the second
  // run sees it without any other step.
  write_hashed_cache(library_.path(), {{known, "/m/k.mp3"}});
  test_support::LogCapture log;
  Result<std::vector<BatchHashResult>> fresh =
      filter_new_phone_files("127.0.0.1", phone_.port(), root, fs::system_env());
  ASSERT_TRUE(fresh) << fresh.error();
  // Only "a" is dropped. "c" stays because its capitals do not match, and "b" and "d" both stay
  // although they share the hash "x": entries are compared with the library, not with each other.
  EXPECT_EQ(*fresh, (std::vector<BatchHashResult>{{"b", "x"}, {"c", upper}, {"d", "x"}}));
  EXPECT_EQ(log.lines().back(), "[WiFi] batch-check 完成: 4 个文件, 3 个新文件");
}

TEST_F(Filter, TheStatusIsNotLookedAt) {
  // A 404 with a readable list succeeds here, whereas the manifest fetch fails on the same status.
  // Whoever shares code between the two has to keep this difference.
  serve(404, R"([{"relPath":"a","hash":"h"}])");
  Result<std::vector<BatchHashResult>> got = filter_new_phone_files(
      "127.0.0.1", phone_.port(), library_.path().string(), fs::system_env());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<BatchHashResult>{{"a", "h"}}));
}

TEST(FilterFailures, EachWithItsText) {
  TempDir library;
  // A cap of 0 leaves the default limit in place. The 500 row fails because its body is not JSON,
  // not because of its status. The last body is valid and 28 bytes long, so only the cap of 8 can
  // fail it.
  struct Case {
    int status;
    std::string body;
    std::size_t cap;
    std::string error;  // a prefix
  } cases[] = {
      {500, "server error", 0, "parse batch-hash failed: "},
      {200, "{}", 0, "parse batch-hash failed: "},
      {200, R"([{"relPath":"a"}])", 0, "parse batch-hash failed: "},
      {200, "[] x", 0, "parse batch-hash failed: "},
      {200, R"([{"relPath":"a","hash":"h"}])", 8,
       "parse batch-hash failed: the body is larger than 8 bytes"},
  };
  for (const Case& c : cases) {
    FakeService phone;
    // Capturing by reference is enough here, since the case table outlives the phone, which ends
    // with each round of the loop.
    phone.server().Get("/batch-hash", [&](const httplib::Request&, httplib::Response& r) {
      r.status = c.status;
      r.set_content(c.body, "application/json");
    });
    phone.start();
    PhoneClientLimits limits;
    if (c.cap != 0) limits.max_record_body = c.cap;
    Result<std::vector<BatchHashResult>> got = filter_new_phone_files(
        "127.0.0.1", phone.port(), library.path().string(), fs::system_env(), limits);
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error().rfind(c.error, 0), 0u) << got.error();
  }
  RawResponder silent("");
  PhoneClientLimits quick;
  // A short limit for this one fetch, so the silent peer costs the test only a moment.
  quick.batch_hash = 300ms;
  Result<std::vector<BatchHashResult>> got = filter_new_phone_files(
      "127.0.0.1", silent.port(), library.path().string(), fs::system_env(), quick);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("fetch batch-hash failed: ", 0), 0u) << got.error();
  // The address is checked before connecting, so the default limit does not matter although the
  // port belongs to the silent peer.
  got = filter_new_phone_files("a b", silent.port(), library.path().string(), fs::system_env());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "fetch batch-hash failed: invalid device address \"a b\"");
  // The one connection is from the timed-out fetch; the bad address added none.
  EXPECT_EQ(silent.connections(), 1);
}

}  // namespace
}  // namespace vedided::wifi
