/*
 * Streams a file's decoded blocks straight into a fingerprint builder and hashes the resulting
 * codes into the id; the command wrapper keeps only id and duration.
 */
#include "acoustid/acoust_id.h"

#include <sys/stat.h>

#include "acoustid/audio_decoder.h"
#include "acoustid/fingerprint_builder.h"

namespace vedided::acoustid {

Result<AcoustIdResult> compute_acoust_id(const std::filesystem::path& path) {
  auto decoder = AudioDecoder::open(path);
  if (!decoder.ok()) return std::move(decoder).take_error();
  const TrackInfo& track = decoder.value()->track();

  FingerprintBuilder builder(track.sample_rate, track.channels);
  // decode reports no failure, since a read error just ends the stream, so errors can surface only
  // from finish.
  decoder.value()->decode([&](const DecodedBlock& block) { builder.push(block); });
  auto codes = builder.finish();
  if (!codes.ok()) return std::move(codes).take_error();

  AcoustIdResult result;
  // Hash first: the next line moves the codes out.
  result.id = codes_digest(codes.value());
  result.codes = std::move(codes).value();
  result.duration = track.duration;
  return result;
}

Result<AcoustIdReply> generate_acoust_id_command(const std::string& abs_path) {
  struct stat st;
  // Any stat failure, such as an unsearchable parent directory, gives this same text.
  if (::stat(abs_path.c_str(), &st) != 0) return make_error("文件不存在");
  auto result = compute_acoust_id(abs_path);
  if (!result.ok()) return make_error("声纹计算失败: " + result.error());
  return AcoustIdReply{std::move(result.value().id), result.value().duration};
}

}  // namespace vedided::acoustid
