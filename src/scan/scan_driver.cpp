/*
 * Runs a whole library scan: it claims the folder, tests access, loads the cached records into a
 * map, walks the disk, and passes the files through the hashing and acoustic id stages. Both
 * stages work on that one map, which is then pruned, extended from CUE files, saved and moved into
 * the outcome as a list. A failure of a single file is collected and the scan goes on, while a
 * failed access test, set-aside or final save ends it with an error. The order of the steps
 * matters, since each relies on what the earlier ones left in the map.
 */
#include "scan/scan_driver.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_set>

#include "common/fs.h"
#include "common/log.h"
#include "library/cache_update.h"
#include "library/data_file.h"
#include "library/data_paths.h"
#include "scan/acoustid_stage.h"
#include "scan/checkpoint.h"
#include "scan/classify.h"
#include "scan/cue_tracks.h"
#include "scan/dir_walk.h"
#include "scan/hash_tags_stage.h"
#include "scan/progress.h"

namespace vedided::scan {
namespace {

constexpr const char* kDeniedFolder = "权限不足：无法访问该目录";
constexpr const char* kInvalidName = "file path contains invalid UTF-8 characters";

// The library folders being scanned, by canonical path: a second scan of one folder is refused
// while the first runs.
class RunningScan {
 public:
  explicit RunningScan(std::string key) : key_(std::move(key)) {
    std::lock_guard<std::mutex> lock(mutex());
    // The insert reports false when the key is already present, which is how a second scan of the
    // same folder learns that it was refused.
    acquired_ = roots().insert(key_).second;
  }
  ~RunningScan() {
    // A refused instance must not erase the key, because it belongs to the scan still running;
    // erasing it would let a third scan in.
    if (!acquired_) return;
    std::lock_guard<std::mutex> lock(mutex());
    roots().erase(key_);
  }
  RunningScan(const RunningScan&) = delete;
  RunningScan& operator=(const RunningScan&) = delete;
  bool acquired() const { return acquired_; }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<std::string>& roots() {
    static std::set<std::string> s;
    return s;
  }
  std::string key_;
  bool acquired_ = false;
};

Status set_aside_unreadable_cache(const library::LibraryFolder& folder) {
  library::LibraryCacheCycle cycle(folder);
  Result<std::optional<std::filesystem::path>> moved = cycle.set_aside();
  if (!moved) {
    return Error{"写入缓存文件失败 '" + cycle.path().string() + "': " + moved.error() +
                 " (请检查写入权限)"};
  }
  // An empty optional means that no file was moved, so there is nothing to log.
  if (*moved) log::error_line("[WARN] 无法读取的缓存文件已另存为: " + (*moved)->string());
  return ok_status();
}

// Different spellings of one folder, links included, give the same canonical key. When that fails,
// the path is only tidied as text, for example "/a/b/../c" becomes "/a/c", and links stay
// unresolved.
std::string running_key(const std::filesystem::path& root) {
  Result<fs::Path> canonical = fs::canonical_path(root);
  return canonical ? canonical->string() : root.lexically_normal().string();
}

// State of a single scan. The lister, files and clock are held by reference, the system's own
// standing in for those the environment leaves null, so supplied ones must outlive the driver.
class Driver {
 public:
  Driver(const std::filesystem::path& root, host::EventSink* per_file_sink,
         host::EventSink* phase_sink, const ScanEnv& env)
      : root_(root),
        folder_(library::LibraryFolder::open_text(root, fs::system_env())),
        per_file_sink_(per_file_sink),
        phase_sink_(phase_sink),
        lister_(env.lister ? *env.lister : system_dir_lister()),
        files_(env.files ? *env.files : fs::system_env()),
        clock_(env.clock ? *env.clock : system_scan_clock()),
        fingerprint_(env.fingerprint),
        pool_(env.threads) {}

  Result<ScanOutcome> run();

 private:
  // The write test in `_data` when it exists, else in the library folder, both by descriptor.
  Status check_writable_beneath() const;

  void phase(ScanPhase phase, std::uint64_t current, std::uint64_t total, std::string message) {
    emit_scan_progress(phase_sink_, {phase, current, total, std::nullopt, std::move(message)},
                       clock_.wall_millis());
  }

  const std::filesystem::path root_;
  // The library folder opened once at the start: every cache read and write of the scan, and the
  // command's own final write, go beneath it.
  const library::LibraryFolder folder_;
  host::EventSink* const per_file_sink_;
  host::EventSink* const phase_sink_;
  DirLister& lister_;
  fs::FsEnv& files_;
  ScanClock& clock_;
  const FingerprintFn fingerprint_;
  WorkerPool pool_;
};

Status Driver::check_writable_beneath() const {
  if (!folder_.ok()) return dir_not_writable(root_, folder_.error());
  Result<std::optional<UniqueFd>> data = library::open_data_folder(folder_);
  const std::filesystem::path data_dir = library::data_dir_path(root_);
  // A data folder, or a library.json in it, that leads out of the library is neither read nor
  // written through; that is no matter of rights, so its cause is the whole text.
  auto outside = [&](const std::string& cause) {
    return Error{"无法写入目录 '" + data_dir.string() + "': " + cause};
  };
  if (!data) {
    if (data.error_number() == EXDEV) return outside(data.error());
    return dir_not_writable(data_dir, data.error());
  }
  // With no data folder yet, the write test falls on the library folder itself.
  if (!data->has_value()) return check_dir_writable_at(folder_.fd(), root_);
  Result<std::optional<struct stat>> cache =
      library::DataFile(folder_, library::kLibraryCacheFileName).status();
  // Only a cache file leading outside stops the scan here; another error from this look is passed
  // over and the write test below decides.
  if (!cache && cache.error_number() == EXDEV) return outside(cache.error());
  return check_dir_writable_at((*data)->get(), data_dir);
}

Result<ScanOutcome> Driver::run() {
  ScanOutcome out;
  const unsigned threads = pool_.threads();
  out.stats.threads = threads;
  const std::string t = std::to_string(threads);

  // Both tests come before the first event and before the cache is touched, so a folder without
  // the needed rights fails with no progress sent.
  VEDIDED_RETURN_IF_ERROR(check_dir_readable(root_, lister_));
  VEDIDED_RETURN_IF_ERROR(check_writable_beneath());
  out.folder = folder_;

  phase(ScanPhase::kStart, 0, 0, "开始扫描...");
  SharedTrackMap map;
  std::vector<library::TrackV2> list;  // the loaded cache's list, emptied: the final list's room
  bool unreadable = false;
  // The call reports an unreadable cache through the flag, which has to be acted on before the
  // first checkpoint, as that writes the cache anew.
  map.tracks = load_working_map(folder_, &list, &unreadable);
  // What the scan could not read it never writes over: the old file is kept beside the new one.
  if (unreadable) VEDIDED_RETURN_IF_ERROR(set_aside_unreadable_cache(folder_));
  const LenderIndex lenders = build_lender_index(map.tracks);

  phase(ScanPhase::kListing, 0, 0, "正在扫描目录...");
  WalkResult walk = walk_library(root_, lister_);
  for (std::string& folder : walk.denied_folders)
    out.failed.emplace_back(std::move(folder), kDeniedFolder);
  for (std::string& path : walk.invalid_names)
    out.failed.emplace_back(std::move(path), kInvalidName);
  // Denied folders and invalid names are already among the failures and are not part of n, which
  // counts just the files the walk returned.
  const std::uint64_t n = walk.files.size();
  out.total_found = n;
  std::string found = "Found " + std::to_string(n) + " audio files";
  if (!walk.denied_folders.empty()) {
    found += " (" + std::to_string(walk.denied_folders.size()) + " 个目录因权限问题被跳过)";
  }
  phase(ScanPhase::kListing, n, n, std::move(found));

  // The same set goes to classification, to the choice of acoustic id jobs and to the removal
  // step, so it has to live until that last use.
  std::unordered_set<std::string> seen;
  Classification sorted = classify_files(walk.files, map.tracks, lenders, seen, pool_);
  out.stats.lent = sorted.lent;
  const std::uint64_t f = sorted.jobs.size();
  log::error_line("[DEBUG] Classification: " + std::to_string(f) + " need fingerprint, " +
                  std::to_string(sorted.need_acoustid) + " need acoustid");

  phase(ScanPhase::kFingerprint, 0, f,
        f == 0 ? std::string("所有文件指纹已存在")
               : "需要计算指纹 " + std::to_string(f) + " 文件(使用 " + t + " 线程)");
  {
    // The stage holds the workers' shared counters and failure list; they are taken over once the
    // run has returned, and the block then ends the stage.
    HashTagsStage stage(map, lenders, f, per_file_sink_, files_);
    run_hash_tags_stage(pool_, sorted.jobs, stage);
    for (auto& failure : stage.failures) out.failed.push_back(std::move(failure));
    out.added = stage.added.load();
    out.modified = stage.modified.load();
    out.stats.hashed = stage.hashed.load();
    out.stats.tags_read = stage.tags_read.load();
  }

  // Chosen after hashing, because records inserted or replaced by that stage must be considered
  // too.
  const std::vector<AcoustIdJob> jobs = acoustid_jobs(map.tracks, seen);
  const std::string f_text = std::to_string(f);
  phase(ScanPhase::kFingerprint, f, f, "指纹计算完成 " + f_text + "/" + f_text);
  // With no hashing jobs this save is skipped. Its failure is merely logged, since the save at the
  // end of the scan decides whether the scan succeeds.
  if (f > 0) {
    Status saved = save_scan_checkpoint(map.tracks, folder_, clock_.wall_millis(), &pool_);
    if (!saved) log::error_line("[WARN] 指纹阶段缓存保存失败: " + saved.error());
  }

  const std::uint64_t a = jobs.size();
  // Files needing no acoustic id count as done from the start: with n = 100 and a = 30, progress
  // begins at 70 and ends at 100. The test keeps the unsigned subtraction from wrapping when a
  // exceeds n; a = 5 and n = 3 give d = 0.
  const std::uint64_t d = a > n ? 0 : n - a;
  const std::string n_text = std::to_string(n);
  phase(ScanPhase::kAcoustid, d, n,
        a == 0 ? std::string("无需计算声纹")
               : "需要计算 " + std::to_string(a) + " 个声纹(使用 " + t + " 线程)");
  {
    AcoustIdStage stage(map, d, n, per_file_sink_, folder_, clock_, fingerprint_);
    run_acoustid_stage(pool_, jobs, stage);
    for (auto& failure : stage.failures) out.failed.push_back(std::move(failure));
    out.stats.fingerprinted = stage.fingerprinted.load();
    out.stats.checkpoints = stage.checkpoints.load();
  }
  phase(ScanPhase::kAcoustid, a + d, n, "声纹计算完成 " + std::to_string(a + d) + "/" + n_text);

  // Done before the CUE step, so whatever that step puts into the map is not judged against the
  // set of seen files.
  out.removed = remove_unseen(map.tracks, seen);

  phase(ScanPhase::kAcoustid, 0, 0, "正在处理 CUE 文件...");
  const std::uint64_t v = build_cue_virtual_tracks(map.tracks, root_, pool_, lister_);
  if (v > 0) log::error_line("[CUE] 共生成 " + std::to_string(v) + " 个虚拟音轨");

  // Unlike the checkpoint after hashing, a failure here fails the scan. The saved text is also
  // kept in the outcome, letting the command change its time and write it again without
  // serialising every track.
  Status saved =
      save_scan_checkpoint(map.tracks, folder_, clock_.wall_millis(), &pool_, &out.saved);
  if (!saved) {
    return Error{"扫描完成但缓存保存失败: " + saved.error() +
                 "。请检查文件夹写入权限，或尝试以管理员身份运行程序。"};
  }

  // The map is ordered by the bytes of relPath: its order is the sorted list. The records move
  // into the memory the loaded list already touched, which is cheaper than fresh pages.
  list.clear();
  list.reserve(map.tracks.size());
  // Moving empties the map's records, so this must stay after the save, which still reads them.
  for (auto& [key, track] : map.tracks) list.push_back(std::move(track));
  out.tracks = std::move(list);
  // Counted from the final list, so it can differ from the n files found by the walk.
  const std::uint64_t m = out.tracks.size();
  phase(ScanPhase::kComplete, m, m,
        "Added " + std::to_string(out.added) + " tracks, modified " + std::to_string(out.modified) +
            ", removed " + std::to_string(out.removed));
  return out;
}

}  // namespace

Result<ScanOutcome> scan_library_v2(const std::string& root, host::EventSink* per_file_sink,
                                    host::EventSink* phase_sink, const ScanEnv& env) {
  const std::filesystem::path root_path(root);
  std::error_code ec;
  if (!std::filesystem::is_directory(root_path, ec) || ec) {
    return Error{"library_root is not a directory"};
  }
  // Held as a local until the return, so the claim outlasts the temporary driver and is released
  // on errors as well.
  RunningScan running(running_key(root_path));
  if (!running.acquired()) return Error{kScanAlreadyRunning};
  return Driver(root_path, per_file_sink, phase_sink, env).run();
}

}  // namespace vedided::scan
