/*
 * Hands out process-wide mutexes by path: lock_key reduces a path to one text, and a registry maps
 * that text to its mutex.
 */
#include "library/library_lock.h"

#include <map>
#include <memory>
#include <string>
#include <system_error>

namespace vedided::library {
namespace {

std::string lock_key(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(root, ec);
  if (ec) {
    // Links stay unresolved in this fallback, but "." and ".." are still folded: /a/b/../c and
    // /a/c share a key.
    key = std::filesystem::absolute(root, ec);
    if (ec) key = root;
    key = key.lexically_normal();
  }
  // A trailing slash would split one folder into two keys, so "/music/" becomes "/music"; the
  // length check keeps "/" itself.
  std::string text = key.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// One mutex per key, made on first use and kept for the life of the process.
class MutexRegistry {
 public:
  std::mutex& get(const std::string& key) {
    // Covers the lookup only and is released on return, so waiting for one library's mutex does
    // not block lookups of others.
    std::lock_guard<std::mutex> guard(mutex_);
    std::unique_ptr<std::mutex>& slot = mutexes_[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<std::mutex>> mutexes_;
};

}  // namespace

std::mutex& library_mutex(const std::filesystem::path& library_root) {
  static MutexRegistry registry;
  return registry.get(lock_key(library_root));
}

std::mutex& store_file_mutex(const std::filesystem::path& file) {
  // A registry of its own, so even an equal key gives a different mutex than library_mutex does.
  static MutexRegistry registry;
  return registry.get(lock_key(file));
}

std::unique_lock<std::mutex> library_lock(const std::filesystem::path& library_root) {
  return std::unique_lock<std::mutex>(library_mutex(library_root));
}

}  // namespace vedided::library
