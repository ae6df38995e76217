// The audio check of an edit of a WAV, AIFF, M4A or Ogg file pays for what the edit changed: the
// tag library's own edit of the title (one that fits its room, and one past it, which moves the
// audio of a file whose tag or index lies ahead of it) keeps the region that holds the audio (the
// sound data chunk, the samples of the sample table, the pages behind the stream's headers), and
// the check reads the heads alone; a byte of the audio changed or cut, audio added, or audio moved
// where the container does not say so, is still found. Each file holds four MiB of audio, so that
// a check that read it would show.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_fixture.h"
#include "grown_audio.h"
#include "stream_edits.h"
#include "tag_fixture.h"
#include "tags/internal/audio/audio_packets.h"
#include "tags/internal/taglib/tag_format.h"
#include "tags/internal/taglib/taglib_open.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/tag_writer.h"
#include "test_support/files.h"

namespace vedided::tags::internal {
namespace {

using test_support::put;
using testing::Atom;
using testing::atom;
using testing::CountingEnv;
using testing::flipped;
using testing::insert;
using testing::overwrite;
using testing::TempDir;
namespace stdfs = std::filesystem;

struct Container {
  const char* file_name;
  FileType type;
  std::string bytes;
  bool ahead;  // the tag (or the index) lies ahead of the audio: a tag that grows moves it
};

std::string field(uint64_t v, bool big_endian, int bytes = 4) {
  std::string out(bytes, '\0');
  for (int i = 0; i < bytes; ++i) {
    out[big_endian ? bytes - 1 - i : i] = static_cast<char>((v >> (8 * i)) & 0xff);
  }
  return out;
}

uint64_t read_field(const std::string& b, size_t at, bool big_endian, int bytes = 4) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    v |= uint64_t{static_cast<unsigned char>(b[at + i])} << (8 * (big_endian ? bytes - 1 - i : i));
  }
  return v;
}

// The head of the sound data chunk of a WAV or AIFF file, and where its samples start and end.
struct SoundChunk {
  size_t head = 0, samples = 0, end = 0;
};
bool rf64(const Container& c) { return c.bytes.compare(0, 4, "RF64") == 0; }

// Where an RF64 file's ds64 chunk keeps its RIFF size and its data size.
constexpr size_t kDs64RiffSize = 20, kDs64DataSize = 28;

SoundChunk sound_chunk(const Container& c) {
  const bool aiff = c.type == FileType::kAiff;
  for (size_t at = 12; at + 8 <= c.bytes.size();) {
    uint64_t size = read_field(c.bytes, at + 4, aiff);
    if (rf64(c) && c.bytes.compare(at, 4, "data") == 0) {
      size = read_field(c.bytes, kDs64DataSize, false, 8);
    }
    if (c.bytes.compare(at, 4, aiff ? "SSND" : "data") == 0) {
      return aiff ? SoundChunk{at, at + 16, at + 8 + size} : SoundChunk{at, at + 8, at + 8 + size};
    }
    at += 8 + size + (size & 1);
  }
  ADD_FAILURE() << c.file_name << " has no sound data chunk";
  return {};
}

// The Ogg page that holds the byte `at`: where it starts and its length.
std::pair<size_t, size_t> ogg_page_at(const std::string& b, size_t at) {
  for (size_t page = 0; page + 27 <= b.size();) {
    const size_t segments = static_cast<unsigned char>(b[page + 26]);
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i) length += static_cast<unsigned char>(b[page + 27 + i]);
    if (at < page + length) return {page, length};
    page += length;
  }
  ADD_FAILURE() << "no page holds " << at;
  return {0, 0};
}

// An M4A file's sample table atom `type` (stsz, stco) of its first track.
Atom sample_table(const std::string& b, const char* type) {
  Atom at = atom(b, "moov");
  for (const char* inner : {"trak", "mdia", "minf", "stbl", type}) {
    at = atom(b, inner, at.at + 8, at.at + at.size);
  }
  EXPECT_NE(at.size, 0u) << type;
  return at;
}

// The tag library's own save of the title into the new file `s` describes, as the writer makes it.
void taglib_title(EditStream& s, FileType type, const std::string& title) {
  Result<OpenedTaglibFile> opened = open_taglib_file_for_writing(type, s);
  ASSERT_TRUE(opened.ok()) << opened.error();
  const FoundTag primary = primary_taglib_tag_for_writing(*opened);
  ASSERT_NE(primary.tag, nullptr);
  tag_format(primary.type).apply(primary.tag, ItemKey::kTrackTitle, title);
  ASSERT_TRUE(save_primary_tag(*opened));
}

// What a case does to the new file after the title: `shift` is how far the title moved the audio.
using Spoil = void (*)(EditStream& s, const Container& c, int64_t shift);

void flip_a_byte(EditStream& s, const Container& c, int64_t shift) {
  const size_t at = c.bytes.size() / 2;
  overwrite(s, at + shift, flipped(c.bytes, at));
}

void cut_a_byte(EditStream& s, const Container& c, int64_t shift) {
  s.removeBlock(static_cast<unsigned long>(c.bytes.size() / 2 + shift), 1);
}

// More audio than there was: two more sample bytes in the sound data chunk, and the sizes that
// count them; the first sample of an M4A one byte longer (the last, at the end of the file, could
// not be); an Ogg page played twice.
void add_audio(EditStream& s, const Container& c, int64_t shift) {
  switch (c.type) {
    case FileType::kWav:
    case FileType::kAiff: {
      const bool aiff = c.type == FileType::kAiff;
      const SoundChunk sound = sound_chunk(c);
      insert(s, "ss", sound.end + shift, 0);
      // The sizes at the file's head come first: no shift.
      if (rf64(c)) {
        overwrite(s, kDs64DataSize, field(sound.end - sound.samples + 2, false, 8));
        overwrite(s, kDs64RiffSize, field(s.edited_size() - 8, false, 8));
        return;
      }
      overwrite(s, sound.head + 4 + shift,
                field(read_field(c.bytes, sound.head + 4, aiff) + 2, aiff));
      overwrite(s, 4, field(s.edited_size() - 8, aiff));
      return;
    }
    case FileType::kMp4: {
      const size_t first = sample_table(c.bytes, "stsz").at + 20;
      overwrite(s, first, field(read_field(c.bytes, first, true) + 1, true));
      return;
    }
    default: {
      const auto [page, length] = ogg_page_at(c.bytes, c.bytes.size() / 2);
      insert(s, c.bytes.substr(page, length), page + length + shift, 0);
      return;
    }
  }
}

// The audio moved where the container does not say so: the samples two bytes further into their
// chunk; the first chunk of samples one byte off; an Ogg page moved behind the last one.
void move_audio(EditStream& s, const Container& c, int64_t shift) {
  switch (c.type) {
    case FileType::kWav:
    case FileType::kAiff:
      insert(s, "mm", sound_chunk(c).samples + shift, 0);
      return;
    case FileType::kMp4: {
      const size_t at = testing::first_chunk_offset(c.bytes).first;
      overwrite(s, at, field(read_field(c.bytes, at, true) + shift + 1, true));
      return;
    }
    default: {
      const auto [page, length] = ogg_page_at(c.bytes, c.bytes.size() / 2);
      s.removeBlock(static_cast<unsigned long>(page + shift), static_cast<unsigned long>(length));
      insert(s, c.bytes.substr(page, length), s.edited_size(), 0);
      return;
    }
  }
}

// An index that grew ahead of the media data with every chunk offset left where it pointed.
void leave_the_offsets(EditStream& s, const Container& c, int64_t) {
  const Atom stco = sample_table(c.bytes, "stco");
  overwrite(s, stco.at, c.bytes.substr(stco.at, stco.size));
}

std::vector<Container> containers() {
  const std::string m4a = testing::grown_m4a();
  return {
      {"a.wav", FileType::kWav, testing::grown_wav(), false},
      {"rf64.wav", FileType::kWav, testing::rf64_wav(testing::kGrownAudio), false},
      {"a.aiff", FileType::kAiff, testing::grown_aiff(), false},
      {"a.m4a", FileType::kMp4, m4a, false},
      {"index first.m4a", FileType::kMp4, testing::index_first(m4a), true},
      {"a.ogg", FileType::kOggVorbis, testing::grown_ogg(), true},
  };
}

struct Case {
  const char* name;
  bool grows;               // the title: one past the tag's room, or one that fits it
  Spoil spoil;              // null: the title alone
  bool kept;                // the audio is the same
  bool only_ahead = false;  // only for a file whose index lies ahead of its audio
};

const Case kCases[] = {
    {"a title that fits", false, nullptr, true},
    {"a title past the room", true, nullptr, true},
    {"a title that fits, a byte of the audio changed", false, &flip_a_byte, false},
    {"a title past the room, a byte of the audio changed", true, &flip_a_byte, false},
    {"a title that fits, a byte of the audio cut", false, &cut_a_byte, false},
    {"a title past the room, a byte of the audio cut", true, &cut_a_byte, false},
    {"a title that fits, audio added", false, &add_audio, false},
    {"a title past the room, audio added", true, &add_audio, false},
    {"a title that fits, the audio moved", false, &move_audio, false},
    {"a title past the room, the audio moved", true, &move_audio, false},
    {"a title past the room, the index's offsets left as they were", true, &leave_the_offsets,
     false, true},
};

TEST(AudioKeptContainers, WhatTheEditKeepsIsNotReadAndAChangeInTheAudioIsFound) {
  const std::string would_change(kAudioWouldChange);
  for (const Container& c : containers()) {
    ASSERT_GT(c.bytes.size(), testing::kGrownAudio) << c.file_name;
    for (const Case& k : kCases) {
      if (k.only_ahead && !(c.ahead && c.type == FileType::kMp4)) continue;
      SCOPED_TRACE(std::string(c.file_name) + ": " + k.name);
      TempDir dir;
      const stdfs::path file = dir.path() / c.file_name;
      put(file, c.bytes);
      CountingEnv env;
      EditStream stream(file.string(), ::open(file.c_str(), O_RDONLY | O_CLOEXEC), c.bytes.size(),
                        env);
      taglib_title(stream, c.type, k.grows ? std::string(30000, 'G') : "New");
      const int64_t shift = c.ahead ? static_cast<int64_t>(stream.edited_size()) -
                                          static_cast<int64_t>(c.bytes.size())
                                    : 0;
      if (k.grows && c.ahead) {
        ASSERT_GT(shift, 0) << "the title moved no audio";
      }
      if (k.spoil != nullptr) k.spoil(stream, c, shift);
      const uint64_t read_by_the_edit = env.bytes_read();
      const Status s = audio_kept(stream, c.type);
      if (k.kept) {
        EXPECT_TRUE(s.ok()) << s.error();
        EXPECT_LT(env.bytes_read() - read_by_the_edit, c.bytes.size() / 4);
      } else {
        EXPECT_EQ(s.ok() ? std::string("success") : s.error(), would_change);
      }
    }
  }
}

}  // namespace
}  // namespace vedided::tags::internal
