// A small library folder for media tests, made fresh in a temporary folder: audio and lyric
// files, awkward names, a directory, a FIFO, a file outside the root and a link leading to it, and
// a folder "swap" holding a file of the same name as the outside one.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/media/library_file.h"
#include "test_support/temp_dir.h"

namespace vedided::media::test {

// Bytes 0..n-1 of a fixed pattern, so any span can be checked by position.
inline std::string pattern_bytes(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
  return s;
}

class Library {
 public:
  Library() {
    namespace sfs = std::filesystem;
    root_ = sfs::canonical(temp_.path()) / "lib";
    outside_ = sfs::canonical(temp_.path()) / "outside";
    sfs::create_directories(root_ / "sub");
    sfs::create_directories(root_ / "swap");
    sfs::create_directories(outside_);
    write(root_ / "song.mp3", pattern_bytes(1000));
    write(root_ / "lyrics.lrc", "[00:01.00]la\n");
    write(root_ / "a+b.flac", pattern_bytes(300, 3));
    write(root_ / "%zz.ogg", pattern_bytes(200, 5));
    write(root_ / "b.wav", "second");
    write(root_ / "a.wav", "first");
    write(root_ / "empty.opus", "");
    write(outside_ / "secret.mp3", "secret");
    write(root_ / "swap/secret.mp3", "inside");  // the swap test turns "swap" into a link out
    sfs::create_symlink(outside_ / "secret.mp3", root_ / "link-out.mp3");
    sfs::create_symlink(root_ / "song.mp3", root_ / "link-in.mp3");
    ::mkfifo((root_ / "pipe.mp3").c_str(), 0644);
  }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& outside() const { return outside_; }
  std::string path(const std::string& name) const { return (root_ / name).string(); }

  LibraryRootProvider provider() const {
    return [this]() -> std::optional<std::filesystem::path> {
      if (unset) return std::nullopt;
      return root_;
    };
  }

  std::atomic<bool> unset{false};

 private:
  static void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  test_support::TempDir temp_;
  std::filesystem::path root_;
  std::filesystem::path outside_;
};

// A place that a swap test turns into a link out of the library, and the file it requests there.
struct SwapCase {
  std::filesystem::path swapped;
  std::string file;  // relative to the root; "inside" while nothing is swapped
};

// A folder inside the library, and the library root itself.
inline std::vector<SwapCase> swap_cases(const Library& lib) {
  std::ofstream(lib.root() / "secret.mp3", std::ios::binary) << "inside";
  return {{lib.root() / "swap", "swap/secret.mp3"}, {lib.root(), "secret.mp3"}};
}

}  // namespace vedided::media::test
