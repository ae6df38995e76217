// A title edit of files whose tags hold many tiny items, made here from the committed fixtures:
// - BM_TitleSaveByItemCount: a FLAC of one-letter comments (all of one key, or each of its own
//   key), an MP3 of one-byte ID3v2.3 frames and an M4A of freeform items, at a thousand items and
//   just below the bound a save accepts (10,000 with the file's other items): the whole save with
//   every check and its write.
// - BM_RefusedPastTheBound: the same kinds in the shapes of the reports, far past the bound, whose
//   save is refused before the tag library reads the file. Beside each refusal, in the same run,
//   the item check alone on the same file (what a save spent on it before the bound) and the tag
//   library's own save of the same title into a copy.
// - BM_LyingPaddingRefusal: an M4A whose padding atom after the item list claims 2 GB inside a
//   meta atom of a few hundred bytes, refused.
// Counters are milliseconds per save and the peak of the process's
// resident memory during the save above what it held before.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_files.h"
#include "common/fs.h"
#include "tags/internal/items/items_kept.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/tag_writer.h"
#include "title_saves.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vedided::bench::bare_taglib_title;
using vedided::bench::ms_since;
using vedided::bench::Scratch;
using vedided::bench::title_edit;
using namespace vedided;

// --- memory --------------------------------------------------------------------------------------

double status_mib(const char* field) {
  std::ifstream in("/proc/self/status");
  const size_t length = std::char_traits<char>::length(field);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, length, field) == 0) {
      return std::strtod(line.c_str() + length, nullptr) / 1024.0;
    }
  }
  return 0;
}

// Resets the peak of resident memory to what is resident now, and returns that.
double reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_mib("VmRSS:");
}

double peak_memory_mib() { return status_mib("VmHWM:"); }

// --- bytes ---------------------------------------------------------------------------------------

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
uint32_t be32_at(const std::string& b, size_t at) {
  const auto* s = reinterpret_cast<const unsigned char*>(b.data() + at);
  return uint32_t{s[0]} << 24 | uint32_t{s[1]} << 16 | uint32_t{s[2]} << 8 | s[3];
}

std::string fixture(const char* name) {
  return bench::read_all(stdfs::path(VEDIDED_FIXTURES_DIR) / "tags" / name);
}

// The committed FLAC's stream information and audio with one Vorbis comment block of `count`
// comments: "A=b" each, or, with `own_keys`, "K<i>=v".
std::string flac_of(uint32_t count, bool own_keys) {
  const std::string in = fixture("tagged.flac");
  std::string stream_info;
  size_t at = 4;
  for (bool last = false; !last;) {
    const uint32_t head = be32_at(in, at);
    if ((head >> 24 & 0x7f) == 0) stream_info = in.substr(at + 4, head & 0xffffff);
    last = (head & 0x80000000u) != 0;
    at += 4 + (head & 0xffffff);
  }
  std::string comments = le32(6) + "vendor" + le32(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string c =
        own_keys ? std::string(1, 'K').append(std::to_string(i)).append("=v") : "A=b";
    comments += le32(static_cast<uint32_t>(c.size())) + c;
  }
  const auto block = [](unsigned char type, const std::string& body) {
    return std::string(1, static_cast<char>(type)) +
           be32(static_cast<uint32_t>(body.size())).substr(1) + body;
  };
  return "fLaC" + block(0, stream_info) + block(0x84, comments) + in.substr(at);
}

// The committed MP3's frames behind an ID3v2.3 tag of `count` artist frames holding only their
// encoding byte, and 16 bytes of padding.
std::string mp3_of(uint32_t count) {
  const std::string in = fixture("tagged.mp3");
  const auto* h = reinterpret_cast<const unsigned char*>(in.data());
  const size_t tag_end =
      10 + ((size_t{h[6]} << 21) | (size_t{h[7]} << 14) | (size_t{h[8]} << 7) | h[9]);
  std::string body;
  body.reserve(size_t{count} * 11 + 16);
  for (uint32_t i = 0; i < count; ++i) body += "TPE1" + be32(1) + std::string(3, '\0');
  body += std::string(16, '\0');
  std::string head = "ID3\x03";
  head += std::string(2, '\0');
  for (int shift : {21, 14, 7, 0}) head += static_cast<char>((body.size() >> shift) & 0x7f);
  return head + body + in.substr(tag_end);
}

std::string atom(const std::string& name, const std::string& body) {
  return be32(static_cast<uint32_t>(8 + body.size())) + name + body;
}

struct Part {
  std::string name;
  size_t start, body, end;
};

std::vector<Part> parts(const std::string& b, size_t from, size_t to) {
  std::vector<Part> out;
  for (size_t at = from; at + 8 <= to;) {
    const size_t size = be32_at(b, at);
    if (size < 8) break;
    out.push_back({b.substr(at + 4, 4), at, at + 8, at + size});
    at += size;
  }
  return out;
}

const Part& part(const std::vector<Part>& ps, const char* name) {
  for (const Part& p : ps) {
    if (p.name == name) return p;
  }
  std::abort();  // the committed fixture holds every atom asked for
}

// The committed M4A (whose moov, after its audio, ends the file) with `items` after the items of
// its ilst and `padding` as the meta atom's last atom in place of its own.
std::string m4a_of(const std::string& items, const std::string& padding) {
  const std::string in = fixture("tagged.m4a");
  const Part& moov = part(parts(in, 0, in.size()), "moov");
  const auto in_moov = parts(in, moov.body, moov.end);
  const Part& udta = part(in_moov, "udta");
  const Part& meta = part(parts(in, udta.body, udta.end), "meta");
  const auto in_meta = parts(in, meta.body + 4, meta.end);
  const Part& hdlr = part(in_meta, "hdlr");
  const Part& ilst = part(in_meta, "ilst");
  const std::string new_meta =
      atom("meta", std::string(4, '\0') + in.substr(hdlr.start, hdlr.end - hdlr.start) +
                       atom("ilst", in.substr(ilst.body, ilst.end - ilst.body) + items) + padding);
  std::string moov_body;
  for (const Part& p : in_moov) {
    moov_body += p.name == "udta" ? atom("udta", new_meta) : in.substr(p.start, p.end - p.start);
  }
  return in.substr(0, moov.start) + atom("moov", moov_body);
}

// `count` freeform items "K<i>" = "v".
std::string m4a_items_of(uint32_t count) {
  std::string items;
  for (uint32_t i = 0; i < count; ++i) {
    items += atom("----", atom("mean", std::string(4, '\0') + "com.apple.iTunes") +
                              atom("name", std::string(4, '\0') +
                                               std::string(1, 'K').append(std::to_string(i))) +
                              atom("data", be32(1) + be32(0) + "v"));
  }
  return m4a_of(items, atom("free", std::string(1024, '\0')));
}

// --- the runs ------------------------------------------------------------------------------------

struct Kind {
  const char* name;
  const char* file_name;
  tags::FileType type;
  std::string (*make)(uint32_t count);
};

const Kind kKinds[] = {
    {"FLAC, one key", "a.flac", tags::FileType::kFlac,
     [](uint32_t n) { return flac_of(n, false); }},
    {"FLAC, own keys", "a.flac", tags::FileType::kFlac,
     [](uint32_t n) { return flac_of(n, true); }},
    {"MP3, one-byte frames", "a.mp3", tags::FileType::kMpeg, &mp3_of},
    {"M4A, freeform items", "a.m4a", tags::FileType::kMp4, &m4a_items_of},
};

// One save of a title into a fresh copy of `bytes`: its milliseconds and its peak memory go into
// the sums.
struct Sums {
  double ms = 0, peak_mib = 0;
};

Status saved_once(const std::string& bytes, const stdfs::path& file, tags::FileType type, int i,
                  Sums& sums) {
  bench::write_all(file, bytes);
  const double before = reset_peak_memory();
  const auto start = Clock::now();
  const Status s = tags::save_tag_to_file(title_edit(i), type, file.parent_path(), file,
                                          tags::taglib_tag_writer());
  sums.ms += ms_since(start);
  sums.peak_mib += peak_memory_mib() - before;
  return s;
}

void BM_TitleSaveByItemCount(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(0)];
  Scratch scratch;
  const std::string bytes = kind.make(static_cast<uint32_t>(state.range(1)));
  const stdfs::path file = scratch.dir() / kind.file_name;
  Sums ours;
  int i = 0;
  for (auto _ : state) {
    const double so_far = ours.ms;
    const Status s = saved_once(bytes, file, kind.type, i++, ours);
    state.SetIterationTime((ours.ms - so_far) / 1000);
    if (!s.ok()) {
      state.SkipWithError(s.error().c_str());
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms"] = ours.ms / n;
  state.counters["peak_MiB"] = ours.peak_mib / n;
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.SetLabel(kind.name);
}
// A thousand items, and nearly as many as the bound lets a save take with the file's other items.
// Each freeform item of an M4A is four atoms (itself, its mean, name and data), each counted.
BENCHMARK(BM_TitleSaveByItemCount)
    ->ArgsProduct({{0, 1, 2}, {1000, 9900}})
    ->Args({3, 250})
    ->Args({3, 2450})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The item check of a save that leaves the file as it is, as a save ran it on such a file before
// the bound refused it.
Status item_check(const stdfs::path& file, tags::FileType type) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  const auto size = static_cast<uint64_t>(stdfs::file_size(file));
  tags::internal::EditStream stream(file.string(), fd, size, fs::system_env());
  tags::internal::NamedItems named;
  named.keys.push_back(tags::ItemKey::kTrackTitle);
  return tags::internal::items_kept(stream, type, named);
}

void BM_RefusedPastTheBound(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(0)];
  Scratch scratch;
  const std::string bytes = kind.make(static_cast<uint32_t>(state.range(1)));
  const stdfs::path file = scratch.dir() / kind.file_name;
  const stdfs::path other = scratch.dir() / (std::string("other-") + kind.file_name);
  Sums ours;
  double check_ms = 0, bare_ms = 0, bare_peak_mib = 0;
  int i = 0;
  for (auto _ : state) {
    const double so_far = ours.ms;
    if (saved_once(bytes, file, kind.type, i, ours).ok()) {
      state.SkipWithError("a save past the bound was not refused");
      break;
    }
    state.SetIterationTime((ours.ms - so_far) / 1000);
    bench::write_all(other, bytes);
    auto start = Clock::now();
    const Status checked = item_check(other, kind.type);
    check_ms += ms_since(start);
    if (!checked.ok()) {
      state.SkipWithError(checked.error().c_str());
      break;
    }
    const double before = reset_peak_memory();
    start = Clock::now();
    if (!bare_taglib_title(other, i++)) {
      state.SkipWithError("the tag library's own save failed");
      break;
    }
    bare_ms += ms_since(start);
    bare_peak_mib += peak_memory_mib() - before;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["refused_ms"] = ours.ms / n;
  state.counters["refused_peak_MiB"] = ours.peak_mib / n;
  state.counters["item_check_ms"] = check_ms / n;
  state.counters["taglib_ms"] = bare_ms / n;
  state.counters["taglib_peak_MiB"] = bare_peak_mib / n;
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.SetLabel(kind.name);
}
// The shapes of the reports: 50,000 comments or items, 400,000 one-byte frames.
BENCHMARK(BM_RefusedPastTheBound)
    ->ArgsProduct({{0, 1, 3}, {50000}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_RefusedPastTheBound)
    ->Args({2, 400000})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void BM_LyingPaddingRefusal(benchmark::State& state) {
  Scratch scratch;
  const std::string bytes = m4a_of("", be32(0x80000408) + "free" + std::string(1024, '\0'));
  const stdfs::path file = scratch.dir() / "a.m4a";
  Sums ours;
  int i = 0;
  for (auto _ : state) {
    const double so_far = ours.ms;
    const bool saved = saved_once(bytes, file, tags::FileType::kMp4, i++, ours).ok();
    state.SetIterationTime((ours.ms - so_far) / 1000);
    if (saved) {
      state.SkipWithError("the lying padding was not refused");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms"] = ours.ms / n;
  state.counters["peak_MiB"] = ours.peak_mib / n;
}
BENCHMARK(BM_LyingPaddingRefusal)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
