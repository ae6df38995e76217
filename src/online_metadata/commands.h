// The online lookups' command table: search_online_metadata, search_artist_info_by_name,
// lookup_artist_metadata, download_cover_image, search_lyrics and search_discogs, all async. Each
// call builds its own HTTP client and runs its transfers on the runtime's blocking pool, against
// the process's service endpoints.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::online_metadata {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::online_metadata
