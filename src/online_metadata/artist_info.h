// The artist lookups in MusicBrainz: by name (the first hit of the artist search) or by id, each
// replying the artist's kind, gender and country as Chinese labels. One request per call; fails
// with the four texts of service_reply.h. Blocking: run them on the blocking pool.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/http/client.h"
#include "common/result.h"
#include "online_metadata/records.h"
#include "platform/service_endpoints.h"

namespace vedided::online_metadata {

// 15 s for the whole request, 10 s to connect, the metadata user agent.
http::ClientOptions artist_lookup_client_options();

// Label tables: an exact, case-sensitive match gives the label, anything else comes back as is.
std::string map_artist_type(std::string_view value);
std::string map_artist_gender(std::string_view value);
std::string map_country_name(std::string_view code);

// The labels of an artist object; keys absent or not text are null, as is everything of a value
// that is not an object.
ArtistInfo artist_info_of(const nlohmann::json& artist);

Result<ArtistInfo> search_artist_info_by_name(const host::ServiceEndpoints& endpoints,
                                              const http::ClientOptions& options,
                                              const std::string& artist_name);
Result<ArtistInfo> lookup_artist_metadata(const host::ServiceEndpoints& endpoints,
                                          const http::ClientOptions& options,
                                          const std::string& artist_mbid);

}  // namespace vedided::online_metadata
