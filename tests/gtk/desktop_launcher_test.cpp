// The desktop's launcher and trash through GIO: the file manager's D-Bus methods against a fake
// org.freedesktop.FileManager1 on the test's private session bus, and, in processes of their own
// with a private home, the trash (checked and restored with the gio client) and the fallbacks to
// the default handler (a recording handler installed in private data folders).
#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/gtk/launcher.h"
#include "test_support/files.h"
#include "test_support/patience.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace vedided::host::gtk {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;
using Env = std::map<std::string, std::string>;

struct Finished {
  int status = -1;  // exit status, -1 when the program could not run or was killed
  std::string out;
};

// Runs a program with `env` laid over this process's environment; its standard output goes to a
// file (an activated bus service may keep a pipe open long after the program ended).
Finished run(const std::vector<std::string>& argv, const Env& env, const stdfs::path& scratch) {
  // Keyed by name, so a variable in `env` replaces the inherited one instead of standing beside
  // it: with HOME in both, the program sees only the value from `env`.
  Env merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> entries;
  for (const auto& [k, v] : merged) entries.push_back(k + "=" + v);
  // Pointers are taken only once `entries` is complete, since a later push_back could move the
  // strings and leave the pointers dangling.
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  // The cast only fits the C signature; posix_spawnp does not write to the arguments.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const stdfs::path out_file = scratch / "program-output";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Finished done;
  pid_t pid = -1;
  // A name without a slash, such as "dbus-run-session", is looked up in PATH. When the spawn
  // fails, `status` keeps its -1.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) done.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid, when all that the program itself wrote is in the file; the file then
  // goes away so that it is not taken for a result of the test.
  done.out = slurp(out_file);
  stdfs::remove(out_file);
  return done;
}

// ---- the file manager on the bus --------------------------------------------------------------

constexpr char kFileManagerXml[] = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

struct BusCall {
  std::string method;
  std::vector<std::string> uris;
  std::string startup_id;
};

// Owns org.freedesktop.FileManager1 on a connection of its own, served by its own thread, and
// records every call.
class FakeFileManager {
 public:
  // Returns only when serve() has either taken the name or given up, so a test must look at
  // failure() before it relies on the fake.
  FakeFileManager() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  ~FakeFileManager() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    // serve() uses the members until its last lines, so they must outlive the thread.
    thread_.join();
  }

  const std::string& failure() const { return failure_; }
  // A copy made under the lock, because the bus thread may still be adding calls.
  std::vector<BusCall> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void serve() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers an object's method calls to the context that is the thread's default when the
    // object is registered. Pushing it first makes on_call run on this thread, so a test blocked
    // in a launcher call still gets its answer.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* bus = nullptr;
    guint registration = 0;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address != nullptr) {
      // Opens a connection of its own instead of the process's shared one from g_bus_get, so the
      // fake is a separate peer on the bus from the launcher under test.
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    if (bus != nullptr) {
      registration =
          g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                            node->interfaces[0], &vtable, this, nullptr, &error);
    }
    // The name is asked for only after the object is registered, so that no caller can find the
    // name and miss the object behind it.
    if (registration != 0) {
      GVariant* owned = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      if (owned != nullptr) {
        guint32 reply = 0;
        g_variant_get(owned, "(u)", &reply);
        g_variant_unref(owned);
        // Any reply but 1 means the name was not won, for instance because a real file manager
        // holds it; the calls would then go elsewhere.
        if (reply != 1) failure_ = "the name is owned already";
      }
    }
    if (error != nullptr) failure_ = error->message;
    g_clear_error(&error);
    // Made before `ready_` is set, because the destructor reads `loop_` from the other thread.
    loop_ = g_main_loop_new(context, FALSE);
    {
      // Setting the flag under the mutex keeps the constructor from missing the wake-up, and also
      // makes the earlier writes to `failure_` and `loop_` visible to it.
      std::lock_guard<std::mutex> lock(mutex_);
      ready_ = true;
    }
    changed_.notify_all();
    if (failure_.empty()) g_main_loop_run(loop_);
    // Taken down in the reverse order of the setup. Closing the connection makes the bus release
    // the name, so that a later owner can take it.
    if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Runs on the fake's thread for all three methods, which share one signature: a list of URIs and
  // a startup id.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    BusCall call{method, {}, {}};
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    // "as" hands out a new iterator that must be freed here, while "&s" borrows its string from
    // `parameters`; both the URIs and the id are therefore copied into `call`.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) call.uris.emplace_back(uri);
    g_variant_iter_free(uris);
    call.startup_id = startup;
    {
      // Recorded before the reply is sent, so a caller that has its answer already finds the call
      // in calls().
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->calls_.push_back(std::move(call));
    }
    // A null value stands for the empty result of a method without out arguments. This call also
    // gives up the invocation, which must not be used afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::string failure_;
  std::vector<BusCall> calls_;
};

std::string path_of_uri(const std::string& uri) {
  gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (name == nullptr) return "not a file URI: " + uri;
  std::string text(name);
  g_free(name);
  return text;
}

TEST(GioLauncherOnTheBus, AsksTheFileManagerWithTheFilesUri) {
  FakeFileManager manager;
  ASSERT_EQ(manager.failure(), "");
  test_support::TempDir tmp;
  const stdfs::path odd = tmp.path() / "Album #1" / "01 歌 100% \"live\".flac";
  put(odd, "x");
  GioLauncher launcher;
  ASSERT_TRUE(launcher.show_in_folder(odd).ok());
  ASSERT_TRUE(launcher.show_properties(odd).ok());
  const stdfs::path cwd = stdfs::current_path();
  stdfs::current_path(tmp.path());
  Status relative = launcher.show_in_folder("Album #1/x.mp3");
  // The working folder is put back before the assertion, which returns on failure and would
  // otherwise leave later tests in a folder that is about to go.
  stdfs::current_path(cwd);
  ASSERT_TRUE(relative.ok()) << relative.error();

  std::vector<BusCall> calls = manager.calls();
  ASSERT_EQ(calls.size(), 3u);
  const char* methods[] = {"ShowItems", "ShowItemProperties", "ShowItems"};
  // The third path is the relative one resolved against the temporary folder; no such file was
  // created, so only the URI is being checked.
  const stdfs::path paths[] = {odd, odd, tmp.path() / "Album #1/x.mp3"};
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].method, methods[i]);
    // An assertion rather than an expectation, since the next lines index the first URI.
    ASSERT_EQ(calls[i].uris.size(), 1u);
    EXPECT_EQ(calls[i].uris[0].rfind("file:///", 0), 0u) << calls[i].uris[0];
    EXPECT_EQ(path_of_uri(calls[i].uris[0]), paths[i].string());
    EXPECT_EQ(calls[i].startup_id, "");
  }
}

// ---- in processes of their own ----------------------------------------------------------------

class DesktopProcess : public ::testing::Test {
 protected:
  DesktopProcess() {
    for (const char* d : {"home", "data/applications", "config", "cache", "runtime"}) {
      stdfs::create_directories(tmp_.path() / d);
    }
    // The XDG base directory rules want the runtime folder open to its owner alone.
    stdfs::permissions(tmp_.path() / "runtime", stdfs::perms::owner_all);
    // The system-wide search folders point into the private ones too, so that handlers installed
    // on the machine cannot be found and change the outcome. The session bus address is not set
    // here and is inherited by run().
    env_ = {{"HOME", (tmp_.path() / "home").string()},
            {"XDG_DATA_HOME", (tmp_.path() / "data").string()},
            {"XDG_DATA_DIRS", (tmp_.path() / "data").string()},
            {"XDG_CONFIG_HOME", (tmp_.path() / "config").string()},
            {"XDG_CONFIG_DIRS", (tmp_.path() / "config").string()},
            {"XDG_CACHE_HOME", (tmp_.path() / "cache").string()},
            {"XDG_RUNTIME_DIR", (tmp_.path() / "runtime").string()},
            {"GIO_USE_VFS", "local"}};
  }

  // Runs one launcher operation in a fresh process, because GLib reads these folders from the
  // environment and keeps them for the life of a process. The tests expect "ok" or a text
  // beginning with "error: " on its output.
  Finished probe(const std::string& op, const std::string& arg) {
    return run({VEDIDED_DESKTOP_PROBE, op, arg}, env_, tmp_.path());
  }
  // The gio client on a bus of its own, whose services see this test's private home.
  Finished gio(std::vector<std::string> args) {
    // dbus-run-session starts a new bus, runs what follows "--" on it, and ends with that
    // program's exit status.
    std::vector<std::string> argv = {"dbus-run-session", "--", "gio"};
    argv.insert(argv.end(), args.begin(), args.end());
    Env env = env_;
    env.erase("GIO_USE_VFS");  // the trash listing needs the desktop's virtual file systems
    return run(argv, env, tmp_.path());
  }

  // Installs a handler for `types` that appends every URI it is given to the file "opened".
  void install_recording_handler(const std::string& types) {
    const stdfs::path script = tmp_.path() / "record.sh";
    put(script,
        "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (tmp_.path() / "opened").string() + "'\n");
    // The desktop entry executes the script directly, so it needs the execute permission.
    stdfs::permissions(script, stdfs::perms::owner_all);
    put(tmp_.path() / "data/applications/vedided-recorder.desktop",
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
            " %u\nMimeType=" + types + "\n");
    // One default per type, split at ";". "a;b;" gives a line for "a" (0 to 1) and one for "b" (2
    // to 3), then `start` is 4, the size, and the loop ends. Empty pieces are skipped, and a last
    // type without ";" is still taken.
    std::string defaults = "[Default Applications]\n";
    size_t start = 0;
    while (start < types.size()) {
      size_t end = types.find(';', start);
      if (end == std::string::npos) end = types.size();
      if (end > start) defaults += types.substr(start, end - start) + "=vedided-recorder.desktop\n";
      start = end + 1;
    }
    put(tmp_.path() / "config/mimeapps.list", defaults);
  }

  // The URIs the recording handler was given, once there are `count` of them (what there is
  // after test_support::kPatience without).
  std::vector<std::string> opened(size_t count) {
    std::vector<std::string> lines;
    (void)test_support::eventually([&] {
      // Each try reads the whole file again, so the lines of the try before must go or they would
      // count twice.
      lines.clear();
      std::string all = slurp(tmp_.path() / "opened");
      size_t start = 0;
      // Only lines closed by a newline count; a URI still being written waits for the next try.
      for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(all.substr(start, nl - start));
      }
      // More lines than asked also end the wait and are returned, so a caller that checks the size
      // notices a surplus already there.
      return lines.size() >= count;
    });
    return lines;
  }

  stdfs::path home() const { return tmp_.path() / "home"; }

  test_support::TempDir tmp_;
  Env env_;
};

TEST_F(DesktopProcess, TrashedFileIsListedByGioAndRestoredFromIt) {
  const stdfs::path song = home() / "Music" / "Song 1 #.flac";
  put(song, "audio bytes");
  Finished trashed = probe("trash", song.string());
  ASSERT_EQ(trashed.status, 0) << trashed.out;
  EXPECT_FALSE(stdfs::exists(song));
  // The trash lies in the private data folder, so the test never touches the user's own.
  EXPECT_EQ(slurp(tmp_.path() / "data/Trash/files/Song 1 #.flac"), "audio bytes");

  Finished listed = gio({"trash", "--list"});
  ASSERT_EQ(listed.status, 0);
  std::string uri;
  for (size_t start = 0, nl; (nl = listed.out.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    // A listing line is the trash URI, a tab and the original path. The URI is found by that path,
    // because the item's name in the trash need not equal the file's.
    std::string line = listed.out.substr(start, nl - start);
    size_t tab = line.find('\t');
    if (tab != std::string::npos && line.substr(tab + 1) == song.string())
      uri = line.substr(0, tab);
  }
  ASSERT_NE(uri, "") << listed.out;

  ASSERT_EQ(gio({"trash", "--restore", uri}).status, 0);
  EXPECT_EQ(slurp(song), "audio bytes");
  // Restoring must also take the item off the list; the trash is private, so nothing else can be
  // in it.
  EXPECT_EQ(gio({"trash", "--list"}).out, "");
}

TEST_F(DesktopProcess, WithoutATrashTheFileStays) {
  const stdfs::path song = home() / "keep.mp3";
  put(song, "keep me");
  // A plain file stands where the data folder should be, so no trash folder can be created below
  // it.
  put(tmp_.path() / "data-is-a-file", "");
  env_["XDG_DATA_HOME"] = (tmp_.path() / "data-is-a-file").string();
  Finished refused = probe("trash", song.string());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out.rfind("error: ", 0), 0u) << refused.out;
  // The refusal must not turn into a permanent delete: the content is still there.
  EXPECT_EQ(slurp(song), "keep me");

  Finished missing = probe("trash", (home() / "missing.mp3").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out.rfind("error: ", 0), 0u) << missing.out;
}

TEST_F(DesktopProcess, WithoutAFileManagerTheFolderOpensWithTheDefaultHandler) {
  // The folder type serves "show" and "properties", the two scheme types serve the "open" calls.
  install_recording_handler("inode/directory;x-scheme-handler/https;x-scheme-handler/mailto;");
  const stdfs::path song = home() / "Album" / "a b.flac";
  put(song, "x");
  ASSERT_EQ(probe("show", song.string()).out, "ok\n");
  ASSERT_EQ(probe("properties", song.string()).out, "ok\n");
  ASSERT_EQ(probe("open", "https://example.org/help?a=1&b=2").out, "ok\n");
  ASSERT_EQ(probe("open", "mailto:someone@example.org").out, "ok\n");
  // Waits for all four runs; the count is then asserted because the checks below index the list.
  std::vector<std::string> uris = opened(4);
  ASSERT_EQ(uris.size(), 4u);
  // The handler starts asynchronously: the order of its runs is not the order of the calls.
  std::sort(uris.begin(), uris.end());
  // A local folder reaches the handler as its path (GIO turns file URIs into paths for %u).
  EXPECT_EQ(uris[0], (home() / "Album").string());
  // The folder appears twice, since "show" and "properties" both fall back to opening it. After
  // sorting, the paths come first: "/" sorts before "h", and "h" before "m".
  EXPECT_EQ(uris[1], (home() / "Album").string());
  EXPECT_EQ(uris[2], "https://example.org/help?a=1&b=2");
  EXPECT_EQ(uris[3], "mailto:someone@example.org");
}

// No handler is installed here and the search folders are private, so even a machine with a
// browser has nothing to open the link with.
TEST_F(DesktopProcess, NoHandlerIsAFailureWithTheCause) {
  Finished none = probe("open", "https://example.org/");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out.rfind("error: ", 0), 0u) << none.out;
}

}  // namespace
}  // namespace vedided::host::gtk
