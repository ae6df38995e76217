/*
 * Runs blocking HTTP transfers, one at a time per client, on a curl handle that is reused between
 * requests. create() sets the lasting options and registers the static callbacks with the Handle
 * as their user data; send() puts a Transfer on its stack, points the Handle at it while curl
 * runs, and turns what the callbacks recorded into a Response or an Error. The callbacks judge
 * each response head, gather or pass on the body, and can stop a transfer on purpose. Curl reports
 * such a stop as a failure, so send() looks at the recorded flags before curl's own result.
 */
#include "common/http/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "common/http/request_address.h"
#include "common/http/socket_filter.h"
#include "common/text.h"

namespace vedided::http {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

// The numeric form of an address, without its port, for the error text of a refused connection.
std::string address_text(const struct sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  } else {
    return "an address of family " + std::to_string(address->sa_family);
  }
  return text;
}

}  // namespace

void global_init() {
  // Each create() comes through here; call_once makes simultaneous first callers wait until the
  // set-up is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of one transfer, reached from curl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  long max_redirects = 0;
  // 0 means no bound.
  std::size_t max_body_bytes = 0;
  bool body_for_any_status = false;
  // Borrowed from the client's options, so the flag must outlive the client; null when there is
  // none.
  const std::atomic<bool>* cancelled = nullptr;
  // The source and the sink point into the caller's Request, which stays alive during send().
  const BodySource* source = nullptr;
  const BodySink* sink = nullptr;
  // Bytes accepted so far, counted the same way for a sink as for the string.
  std::uint64_t body_bytes = 0;

  long head_status = 0;
  // Belongs to the head being read: the next status line resets it.
  bool head_has_location = false;
  bool final_head = false;    // a 2xx head has arrived: what follows is its body
  bool status_abort = false;  // stopped at a final head outside 2xx, its body unread
  long final_status = 0;
  bool over_cap = false;
  std::string refused;       // the address the socket filter refused, if any
  std::string refused_host;  // why the loopback guard refused a host before its lookup
  // Stays empty when a sink takes the bytes.
  std::string body;
  std::string content_type;  // of the latest head
};

// Curl holds this object's address as callback data and error buffer, so it lives on the heap:
// moving a Client moves the pointer and leaves the address as it was.
struct Client::Handle {
  CURL* curl = nullptr;
  ClientOptions options;
  std::string user_agent;
  char error[CURL_ERROR_SIZE] = {0};
  // Set while send() runs and null between requests.
  Transfer* transfer = nullptr;

  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }

  // Gets one header line per call, for interim and redirect heads as well as the last one.
  // Returning anything but n makes curl stop the transfer.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Handle*>(user)->transfer;
    size_t n = size * count;
    std::string_view line(data, n);
    // A status line opens a new head, so what an earlier redirect left behind is cleared.
    if (text::ascii_istarts_with(line, "HTTP/")) {
      size_t blank = line.find(' ');
      long status = 0;
      if (blank != std::string_view::npos) {
        // The digits after the first blank: "HTTP/1.1 404 Not Found" gives 4, 40, then 404. A line
        // without them gives 0, which is later passed over like an interim head.
        for (size_t i = blank + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
          status = status * 10 + (line[i] - '0');
        }
      }
      t->head_status = status;
      t->head_has_location = false;
      t->content_type.clear();
    } else if (text::ascii_istarts_with(line, "location:")) {
      t->head_has_location = true;
    } else if (text::ascii_istarts_with(line, "content-type:")) {
      // 13 is the length of "content-type:"; trimming then leaves "text/html" from "Content-Type:
      // text/html\r\n".
      std::string_view value = line.substr(13);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      t->content_type.assign(value);
    } else if (line == "\r\n" || line == "\n") {
      long status = t->head_status;
      if (status < 200) return n;  // an interim head
      // Curl goes on by itself from such a head, so it is not the answer. A 302 with a Location is
      // followed when redirects are on; a 304 without one, or a 302 when max_redirects is 0, is
      // final.
      bool followed =
          status >= 300 && status <= 399 && t->head_has_location && t->max_redirects != 0;
      if (is_success(status) || (t->body_for_any_status && !followed)) {
        t->final_head = true;
      } else if (!followed) {
        // A final answer outside 2xx: its body is not read.
        t->status_abort = true;
        t->final_status = status;
        // Fails the transfer in curl's eyes; status_abort tells send() that this was intended.
        return 0;
      }
    }
    return n;
  }

  // Called once per piece of the body, as the bytes arrive.
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Handle*>(user)->transfer;
    size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status) && !t->body_for_any_status) {
      t->status_abort = true;
      t->final_status = status;
      return 0;
    }
    t->final_head = true;
    // Checked before the piece is kept: with a bound of 10 and 8 bytes accepted, a piece of 4 is
    // refused whole. A sink has already seen the first 8 by then.
    if (t->max_body_bytes != 0 && t->body_bytes + n > t->max_body_bytes) {
      t->over_cap = true;
      return 0;
    }
    t->body_bytes += n;
    // A sink that returns false stops the transfer, which send() reports as a body error.
    if (t->sink != nullptr) return (*t->sink)(data, n) ? n : 0;
    t->body.append(data, n);
    return n;
  }

  // Supplies a streamed request body: 0 ends it and a negative result from the source aborts the
  // transfer.
  static size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Handle*>(user)->transfer;
    if (t == nullptr || t->source == nullptr) return 0;
    const long n = (*t->source)(buffer, size * count);
    return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
  }

  // A non-zero return aborts. Curl also calls this while no data moves, so the cancel flag can end
  // a stalled transfer.
  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Handle*>(user)->transfer;
    return (t != nullptr && t->cancelled != nullptr && t->cancelled->load()) ? 1 : 0;
  }

  // Called before every name resolution, redirects included: under the loopback guard, a host
  // that is not a literal loopback address stops the transfer before the resolver is asked.
  static int on_resolver_start(void*, void*, void* user) {
    auto* t = static_cast<Handle*>(user)->transfer;
    if (t == nullptr || !loopback_guard_installed()) return 0;
    char* url = nullptr;
    // After a redirect this is the address now being fetched, not the one send() was given.
    curl_easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &url);
    Status allowed = check_request_address(url != nullptr ? url : "");
    if (allowed) return 0;
    // Kept because curl's own message would not say why the host was refused.
    t->refused_host = allowed.error();
    return 1;
  }

  // Sees the resolved address just before connecting, so the filter judges where the connection
  // really goes, whatever the host name was. A host with several addresses can bring several
  // calls; the latest refusal is the one kept.
  static curl_socket_t on_open_socket(void* user, curlsocktype, struct curl_sockaddr* address) {
    auto* t = static_cast<Handle*>(user)->transfer;
    SocketFilter filter = socket_filter();
    if (filter != nullptr && !filter(&address->addr, address->addrlen)) {
      if (t != nullptr) t->refused = address_text(&address->addr);
      return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the connection out of programs this process starts.
    int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
  }
};

// The special members are defined here because unique_ptr needs the complete Handle to destroy it.
// A moved-from Client holds no handle and must not send.
Client::Client(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create(const ClientOptions& options) {
  global_init();
  auto handle = std::make_unique<Handle>();
  handle->curl = curl_easy_init();
  if (handle->curl == nullptr) return Error{"cannot create an HTTP handle"};
  handle->options = options;
  CURL* c = handle->curl;
  Handle* h = handle.get();
  CURLcode rc = CURLE_OK;
  // Keeps the first failure while the later options are still applied, so one check at the end
  // covers them all.
  auto set = [&rc](CURLcode code) {
    if (rc == CURLE_OK) rc = code;
  };
  set(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h->error));
  set(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, options.max_redirects != 0 ? 1L : 0L));
  set(curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects));
  // Without a value, curl's default connect timeout stays.
  if (options.connect_timeout) {
    set(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options.connect_timeout->count())));
  }
  if (options.user_agent) {
    h->user_agent = *options.user_agent;
    set(curl_easy_setopt(c, CURLOPT_USERAGENT, h->user_agent.c_str()));
  }
  set(curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Handle::on_header));
  set(curl_easy_setopt(c, CURLOPT_HEADERDATA, h));
  set(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Handle::on_body));
  set(curl_easy_setopt(c, CURLOPT_WRITEDATA, h));
  set(curl_easy_setopt(c, CURLOPT_READFUNCTION, &Handle::on_read));
  set(curl_easy_setopt(c, CURLOPT_READDATA, h));
  set(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Handle::on_progress));
  set(curl_easy_setopt(c, CURLOPT_XFERINFODATA, h));
  set(curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Handle::on_open_socket));
  set(curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, h));
  set(curl_easy_setopt(c, CURLOPT_RESOLVER_START_FUNCTION, &Handle::on_resolver_start));
  set(curl_easy_setopt(c, CURLOPT_RESOLVER_START_DATA, h));
  if (rc != CURLE_OK) return Error{curl_easy_strerror(rc)};
  return Client(std::move(handle));
}

Result<Response> Client::send(const Request& request) {
  // Checked before the handle is touched, so a refused address leaves it unchanged.
  Status address = check_request_address(request.url);
  if (!address) return std::move(address).take_error();
  Handle& h = *handle_;
  CURL* c = h.curl;
  Transfer t;
  t.curl = c;
  t.max_redirects = h.options.max_redirects;
  // A request's own bound wins. Without one, a sink gets no bound, while a body gathered in memory
  // gets the default.
  t.max_body_bytes = request.max_body_bytes != 0 ? request.max_body_bytes
                     : request.body_sink         ? 0
                                                 : kDefaultMaxBodyBytes;
  t.body_for_any_status = request.body_for_any_status;
  t.cancelled = h.options.cancelled;
  t.sink = request.body_sink ? &request.body_sink : nullptr;
  // Points at a local variable, so it is cleared again once curl returns.
  h.transfer = &t;
  // Curl may leave the buffer alone, and the text of an earlier request would then pass for this
  // one's cause.
  h.error[0] = '\0';

  struct curl_slist* headers = nullptr;
  for (const Header& header : request.headers) {
    // "Name:" alone is how curl is told to leave out a header of its own.
    const std::string line =
        header.value.empty() ? header.name + ":" : header.name + ": " + header.value;
    headers = curl_slist_append(headers, line.c_str());
  }
  // Leaves out "Expect: 100-continue", with which curl would hold back a larger body while waiting
  // for the server's go-ahead.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Under the loopback guard "*" turns proxies off, so a proxy from the environment cannot carry
  // the request elsewhere. Set on each send, since the handle keeps its options.
  curl_easy_setopt(c, CURLOPT_NOPROXY, loopback_guard_installed() ? "*" : nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // Clears the verb of an earlier request, such as a PUT, which would otherwise be sent again.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  if (request.method == "GET" && !request.body && !request.body_length) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.body_length) {
    t.source = request.body_source ? &request.body_source : nullptr;
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // With no post data set, curl asks on_read for the body; this also drops data left by an
    // earlier request.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(*request.body_length));
    if (request.method != "POST") {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  } else {
    // Also taken by a method other than GET without a body, which then sends one of length 0.
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The size must come before COPYPOSTFIELDS, which copies that many bytes; without it curl
    // would stop at the first NUL.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
    if (request.method != "POST") {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }
  std::optional<std::chrono::milliseconds> limit =
      request.timeout ? request.timeout : h.options.request_timeout;
  // 0 means no limit, and setting it clears the limit of an earlier request.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limit ? static_cast<long>(limit->count()) : 0L);

  CURLcode rc = curl_easy_perform(c);
  // Curl uses the list without copying it, so it is freed after the transfer and then detached
  // from the handle.
  curl_slist_free_all(headers);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  h.transfer = nullptr;

  Response response;
  // An answer outside 2xx is a Response with just its status, not an Error.
  if (t.status_abort) {
    response.status = t.final_status;
    return response;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.content_type = std::move(t.content_type);
  std::string cause = h.error[0] != '\0' ? std::string(h.error) : curl_easy_strerror(rc);
  if (rc == CURLE_OK) {
    if (is_success(response.status) || request.body_for_any_status) {
      response.body = std::move(t.body);
    }
    return response;
  }
  // The head was good but the body failed, so the caller gets the status along with the cause; the
  // partial body is left out.
  if (t.final_head) {
    response.body_over_cap = t.over_cap;
    response.body_error =
        t.over_cap ? "the body is larger than " + std::to_string(t.max_body_bytes) + " bytes"
                   : cause;
    return response;
  }
  // The refusals come before curl's message because they name the actual reason.
  if (!t.refused_host.empty()) return Error{t.refused_host};
  if (!t.refused.empty()) {
    return Error{"connection to " + t.refused + " refused by the socket filter"};
  }
  return Error{cause};
}

// Meant for a response with body_over_cap set, giving for instance "too large: the body is larger
// than 1000 bytes".
std::string too_large_cause(const Response& response) {
  return "too large: " + response.body_error.value_or("");
}

}  // namespace vedided::http
