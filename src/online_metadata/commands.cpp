/*
 * Builds the table that binds each online lookup to a command name, its page arguments and a
 * handler. A handler receives its arguments by value, moves them into a closure and hands that to
 * the runtime's blocking pool, so the network wait happens there and the result comes back through
 * the returned Pending. Client options, and the service endpoints where a lookup needs them, are
 * obtained inside the closure, when the work runs.
 */
#include "online_metadata/commands.h"

#include <optional>
#include <string>
#include <utility>

#include "online_metadata/artist_info.h"
#include "online_metadata/cover_download.h"
#include "online_metadata/discogs_summary.h"
#include "online_metadata/lyric_search.h"
#include "online_metadata/metadata_search.h"
#include "platform/service_endpoints.h"
#include "shell/arg_kinds.h"

namespace vedided::online_metadata {

// The argument kinds after each handler stand in the order of its parameters, beginning with the
// app handle, so adding or moving a parameter means the same change in both places. The opt_ kinds
// go with the std::optional parameters.
std::vector<shell::CommandDescriptor> commands() {
  using shell::AppHandle;
  using shell::JsonText;
  using shell::Pending;
  using shell::Runs;
  return {
      shell::make_command(
          "search_online_metadata", Runs::kAsync,
          [](AppHandle app, std::string title, std::optional<std::string> artist,
             std::optional<double> duration) -> Pending<std::vector<OnlineMetadataResult>> {
            // Gathers the arguments into one value the closure can own. The closure may run after
            // this handler has returned, when references to the parameters would dangle.
            MetadataQuery query{std::move(title), std::move(artist), duration};
            return shell::run_blocking(app.runtime().blocking(), [query = std::move(query)] {
              return search_online_metadata(host::service_endpoints(),
                                            metadata_search_client_options(), query);
            });
          },
          shell::app_handle(), shell::text("title"), shell::opt_text("artist"),
          shell::opt_number("duration")),
      shell::make_command(
          "search_artist_info_by_name", Runs::kAsync,
          [](AppHandle app, std::string artist_name) -> Pending<ArtistInfo> {
            // The name is moved into the closure for the same reason: it must outlive the
            // handler's own parameter.
            return shell::run_blocking(app.runtime().blocking(), [name = std::move(artist_name)] {
              return search_artist_info_by_name(host::service_endpoints(),
                                                artist_lookup_client_options(), name);
            });
          },
          shell::app_handle(), shell::text("artistName")),
      shell::make_command(
          "lookup_artist_metadata", Runs::kAsync,
          [](AppHandle app, std::string artist_mbid) -> Pending<ArtistInfo> {
            // Shares its client options with the search by name; only the lookup function and the
            // meaning of the text argument differ.
            return shell::run_blocking(app.runtime().blocking(), [mbid = std::move(artist_mbid)] {
              return lookup_artist_metadata(host::service_endpoints(),
                                            artist_lookup_client_options(), mbid);
            });
          },
          shell::app_handle(), shell::text("artistMbid")),
      shell::make_command(
          "download_cover_image", Runs::kAsync,
          [](AppHandle app, std::string url) -> Pending<JsonText> {
            // The return type is spelled out because the body returns an error on one path and a
            // JsonText on the other, from which no single type could be deduced.
            return shell::run_blocking(
                app.runtime().blocking(), [url = std::move(url)]() -> Result<JsonText> {
                  Result<std::string> bytes =
                      download_cover_image(cover_download_client_options(), url);
                  if (!bytes) return std::move(bytes).take_error();
                  // The download already yields the text of a JSON array such as [1,2,255].
                  // Wrapping it as JsonText marks it as finished JSON rather than a string still
                  // to be quoted.
                  return JsonText{std::move(*bytes)};
                });
          },
          shell::app_handle(), shell::text("url")),
      shell::make_command(
          "search_lyrics", Runs::kAsync,
          [](AppHandle app, std::string track_name, std::optional<std::string> artist_name,
             std::optional<double> duration) -> Pending<std::vector<LyricCandidate>> {
            // The duration stays optional all the way into the query, so an omitted value is not
            // confused with zero.
            LyricQuery query{std::move(track_name), std::move(artist_name), duration};
            return shell::run_blocking(app.runtime().blocking(), [query = std::move(query)] {
              return search_lyrics(host::service_endpoints(), lyric_search_client_options(), query);
            });
          },
          shell::app_handle(), shell::text("trackName"), shell::opt_text("artistName"),
          shell::opt_number("duration")),
      shell::make_command(
          "search_discogs", Runs::kAsync,
          [](AppHandle app, std::string title,
             std::optional<std::string> artist) -> Pending<std::optional<std::string>> {
            // The result has two layers: an error when the search fails, and an empty optional
            // when it ran but found no release good enough.
            return shell::run_blocking(
                app.runtime().blocking(), [title = std::move(title), artist = std::move(artist)] {
                  return search_discogs(host::service_endpoints(), discogs_client_options(), title,
                                        artist);
                });
          },
          shell::app_handle(), shell::text("title"), shell::opt_text("artist")),
  };
}

}  // namespace vedided::online_metadata
