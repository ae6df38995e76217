/*
 * Answers the web view's requests for two custom URI schemes. Both paths end in finish(), which
 * builds the WebKit response from a stream, a length, a status and optional headers. The asset
 * path wraps bytes already in memory; the music path translates the request, calls the registered
 * handler and turns the first body part and its continuation into one stream.
 */
#include "host/gtk/schemes.h"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "common/text.h"
#include "host/gtk/app_assets.h"
#include "host/gtk/app_config.h"
#include "host/gtk/chunk_stream.h"

namespace vedided::host::gtk {
namespace {

using MusicHandler = std::function<SchemeResponse(const SchemeRequest&)>;

// Uses up the caller's reference to `stream` and passes ownership of `headers` to the response, so
// callers must not release either. A `length` of -1 means the size is unknown.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, int status,
            const char* content_type, SoupMessageHeaders* headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  if (content_type != nullptr) webkit_uri_scheme_response_set_content_type(response, content_type);
  if (headers != nullptr) webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  AssetAnswer answer = answer_asset_request(webkit_uri_scheme_request_get_uri(request));
  if (answer.status != 200) {
    // Any status other than 200 goes out with an empty body and no content type.
    finish(request, g_memory_input_stream_new(), 0, answer.status, nullptr, nullptr);
    return;
  }
  // The assets live in static storage for the whole process: no copy, nothing to free.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      answer.bytes.data(), static_cast<gssize>(answer.bytes.size()), nullptr);
  std::string type(answer.content_type);
  finish(request, stream, static_cast<gint64>(answer.bytes.size()), 200, type.c_str(), nullptr);
}

SchemeRequest scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A request that reports no method is treated as a GET.
  out.method = method != nullptr ? method : "GET";
  out.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value))
      out.headers.emplace_back(name, value);
  }
  return out;
}

// Returns the first Content-Length that is a whole, non-negative number. "1024" gives 1024; "12a",
// "-1" and an empty value are passed over and the search goes on with the next header.
std::optional<gint64> declared_length(const SchemeResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (!text::ascii_iequals(name, "Content-Length")) continue;
    gint64 length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && end == value.data() + value.size() && length >= 0) return length;
  }
  return std::nullopt;
}

void on_music_request(WebKitURISchemeRequest* request, gpointer data) {
  const MusicHandler& handler = *static_cast<MusicHandler*>(data);
  SchemeResponse response = handler(scheme_request(request));

  // A declared length wins. Without one, a 500-byte body gives 500 only if nothing more is to be
  // read; otherwise the total is unknown and -1 is passed. This must be worked out before the body
  // is moved into the stream below.
  gint64 length = declared_length(response).value_or(
      response.read_more ? -1 : static_cast<gint64>(response.body.size()));
  std::string content_type;
  SoupMessageHeaders* headers = nullptr;
  if (!response.headers.empty()) {
    headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      // WebKit's response takes the content type separately, so it is also picked out here; if the
      // header is repeated, the last one is used.
      if (text::ascii_iequals(name, "Content-Type")) content_type = value;
    }
  }
  GInputStream* stream = new_chunk_stream(std::move(response.body), std::move(response.read_more));
  finish(request, stream, length, response.status,
         content_type.empty() ? nullptr : content_type.c_str(), headers);
}

void delete_handler(gpointer data) { delete static_cast<MusicHandler*>(data); }

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
}

void register_music_scheme(WebKitWebContext* context, MusicHandler handler) {
  // The context keeps only a raw pointer, so the handler moves to the heap, and delete_handler
  // frees it when WebKit gives up the registration.
  webkit_web_context_register_uri_scheme(context, kMusicScheme, on_music_request,
                                         new MusicHandler(std::move(handler)), delete_handler);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kMusicScheme);
}

}  // namespace vedided::host::gtk
