#include "wifi_transfer/pull.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "common/beneath.h"
#include "common/fs.h"
#include "common/http/status_text.h"
#include "common/temp_file.h"
#include "scan/quick_hash.h"
#include "wifi_transfer/hash_index.h"
#include "wifi_transfer/wifi_log.h"
#include "wifi_transfer/write_target.h"

namespace vedided::wifi {
namespace {

// How many leading parts of `path` the root's parts make up, when `path` lies inside it.
std::optional<std::size_t> depth_inside(const PathParts& path, const PathParts& root) {
  if (path.absolute != root.absolute || path.parts.size() <= root.parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < root.parts.size(); ++i) {
    if (path.parts[i] != root.parts[i]) return std::nullopt;
  }
  return root.parts.size();
}

std::string joined(const PathParts& path) {
  std::string out;
  for (const std::string& part : path.parts) {
    if (!out.empty() || path.absolute) out += '/';
    out += part;
  }
  return out;
}

// The save path as written, and its parts below the library root.
struct Placement {
  std::string path;
  std::vector<std::string> below_root;
};

std::optional<Placement> place_in_root(const std::string& save_path,
                                       const std::string& library_root) {
  // A NUL would cut the path short in every system call: no file work for it.
  if (save_path.find('\0') != std::string::npos || library_root.find('\0') != std::string::npos)
    return std::nullopt;
  const std::optional<PathParts> save = path_parts(save_path);
  const std::optional<PathParts> root = path_parts(library_root);
  if (!save || !root) return std::nullopt;
  std::optional<std::size_t> depth = depth_inside(*save, *root);
  if (!depth) {
    Result<fs::Path> canonical = fs::canonical_path(library_root);
    if (!canonical) return std::nullopt;
    const std::optional<PathParts> canonical_root = path_parts(canonical->string());
    if (canonical_root) depth = depth_inside(*save, *canonical_root);
  }
  if (!depth) return std::nullopt;
  Placement out{joined(*save), {}};
  out.below_root.assign(save->parts.begin() + static_cast<std::ptrdiff_t>(*depth),
                        save->parts.end());
  return out;
}

// The text of a folder walk's failure in the pull's words.
Error folder_error(const fs::BeneathOutcome& outcome) {
  if (outcome.failed == fs::BeneathStep::kEscape) return Error{"path escape blocked"};
  return Error{"create parent failed: " + outcome.error()};
}

// True when `path` names something of more than zero bytes; anything unreadable counts as absent.
bool non_empty_entry(const std::string& path, fs::FsEnv& env) {
  struct stat st {};
  return env.stat_at(AT_FDCWD, path.c_str(), st, 0) == 0 && st.st_size > 0;
}

constexpr const char* kWriteFailed = "write file failed: ";
constexpr const char* kEscape = "path escape blocked";

Error write_failed(const std::string& cause) { return Error{kWriteFailed + cause}; }

std::string joined_parts(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

// Names the staged body `name` in the folder `parent` (the folders `folders` beneath the root):
// through a link standing there to its target inside the root, keeping the attributes of a file
// it replaces.
Status place_pulled(fs::TempFile& staged, int root_fd, const fs::Path& root,
                    const std::vector<std::string>& folders, UniqueFd parent, std::string name,
                    fs::FsEnv& env) {
  int err = 0;
  switch (follow_link_at_name(root_fd, root, joined_parts(folders), parent, name, err, env)) {
    case fs::BeneathStep::kNone:
      break;
    case fs::BeneathStep::kEscape:
      return Error{kEscape};
    default:
      return write_failed(std::strerror(err));
  }
  if (Status kept = staged.keep_attributes_at(parent.get(), name); !kept)
    return write_failed(kept.error());
  if (Status put = staged.commit(parent.get(), name, fs::Naming::kReplace); !put)
    return write_failed(put.error());
  return ok_status();
}

}  // namespace

std::optional<PathParts> path_parts(std::string_view path) {
  PathParts out;
  out.absolute = !path.empty() && (path.front() == '/' || path.front() == '\\');
  while (!path.empty()) {
    const std::size_t cut = path.find_first_of("/\\");
    const std::string_view part = path.substr(0, cut);
    if (part == "..") {
      if (out.parts.empty()) return std::nullopt;
      out.parts.pop_back();
    } else if (!part.empty() && part != ".") {
      out.parts.emplace_back(part);
    }
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return out;
}

Result<std::vector<BatchHashResult>> filter_new_phone_files(const std::string& device_ip,
                                                            std::uint16_t device_port,
                                                            const std::string& library_root,
                                                            fs::FsEnv& env,
                                                            const PhoneClientLimits& limits) {
  constexpr const char* kFetchFailed = "fetch batch-hash failed: ";
  constexpr const char* kParseFailed = "parse batch-hash failed: ";
  Result<std::string> body =
      fetch_record_body(device_ip, device_port, "/batch-hash", limits.batch_hash, limits,
                        kFetchFailed, kParseFailed, ReplyStatus::kIgnored);
  if (!body) return std::move(body).take_error();
  Result<std::vector<BatchHashResult>> offered = BatchHashResult::deserialize_list(*body);
  if (!offered) return Error{kParseFailed + offered.error()};

  const HashIndex index = library_hash_index(library_root, env);
  std::vector<BatchHashResult> fresh;
  for (BatchHashResult& entry : *offered) {
    if (!index.contains(entry.hash)) fresh.push_back(std::move(entry));
  }
  log_line("[WiFi] batch-check 完成: " + std::to_string(offered->size()) + " 个文件, " +
           std::to_string(fresh.size()) + " 个新文件");
  return fresh;
}

Result<WifiDownloadResult> download_file_from_device(const DownloadRequest& in, fs::FsEnv& env,
                                                     const PhoneClientLimits& limits) {
  constexpr const char* kRequestFailed = "download request failed: ";

  const std::optional<Placement> target = place_in_root(in.save_path, in.library_root);
  if (!target) return Error{kEscape};

  if (in.skip_if_exists && non_empty_entry(target->path, env)) {
    log_line("[WiFi] 文件已存在，跳过下载: " + in.save_path);
    return WifiDownloadResult{"skipped", std::nullopt};
  }

  // Every file operation below goes through folders opened beneath the root by descriptor, so a
  // link swapped in anywhere on the way cannot take the body out of the library.
  Result<fs::Path> canonical_root = fs::canonical_path(in.library_root);
  if (!canonical_root) return Error{"canonicalize root failed: " + canonical_root.error()};
  const std::string& name = target->below_root.back();
  const std::vector<std::string> folders(target->below_root.begin(), target->below_root.end() - 1);
  // The body is staged in the deepest folder of the way that exists; no folder is made yet, and
  // only the staged file's own descriptor is held while the body arrives.
  std::optional<fs::TempFile> staged;
  {
    fs::BeneathOutcome staging =
        fs::open_folder_beneath(*canonical_root, folders, fs::MissingFolders::kStop,
                                fs::FolderAccess::kPath, fs::BeneathMode::kAuto, env);
    if (!staging.ok()) return folder_error(staging);
    if (Status host = check_device_host(in.device_ip); !host)
      return Error{kRequestFailed + host.error()};
    Result<fs::TempFile> made = fs::TempFile::create(staging.fd.get(), env);
    if (!made) return write_failed(made.error());
    staged.emplace(std::move(*made));
  }
  Result<http::Client> client = make_phone_client();
  if (!client) return Error{kRequestFailed + client.error()};

  http::Request request;
  request.url =
      device_url(in.device_ip, in.device_port, "/download/" + encode_transfer_path(in.rel_path));
  request.headers = no_extra_headers();
  request.timeout = limits.download;
  request.body_sink = [&](const char* data, std::size_t size) {
    return staged->write(std::string_view(data, size)).ok();
  };
  Result<http::Response> response = client->send(request);
  if (!response) return Error{kRequestFailed + response.error()};
  if (!response->success()) return Error{"download failed: " + http::status_text(response->status)};
  if (!staged->status()) return write_failed(staged->status().error());
  if (response->body_error) return Error{"read response failed: " + *response->body_error};

  Result<std::string> hash = scan::quick_file_hash_at(staged->fd(), env);
  if (!hash) return write_failed(hash.error());
  log_line("[WiFi] 下载文件哈希: " + *hash + " (" + in.rel_path + ")");

  // Pulled files do not enter the index: equal content pulled twice is written twice.
  const HashIndex index = library_hash_index(in.library_root, env);
  if (auto known = index.find(*hash); known != index.end()) {
    log_line("[WiFi] 发现相同文件，跳过保存: " + in.rel_path + " -> " + known->second);
    return WifiDownloadResult{"duplicate_skipped", known->second};
  }

  // The root once more, refused when a link has taken its place meanwhile, and the way from it.
  fs::BeneathOutcome root_folder =
      fs::open_folder_beneath(*canonical_root, {}, fs::MissingFolders::kStop,
                              fs::FolderAccess::kPath, fs::BeneathMode::kAuto, env);
  if (!root_folder.ok()) return folder_error(root_folder);
  fs::BeneathOutcome parent = fs::open_folder_beneath(
      root_folder.fd.get(), *canonical_root, folders, fs::MissingFolders::kCreate,
      fs::FolderAccess::kPath, fs::BeneathMode::kAuto, env);
  if (!parent.ok()) return folder_error(parent);
  VEDIDED_RETURN_IF_ERROR(place_pulled(*staged, root_folder.fd.get(), *canonical_root, folders,
                                       std::move(parent.fd), name, env));
  return WifiDownloadResult{"downloaded", std::nullopt};
}

}  // namespace vedided::wifi
