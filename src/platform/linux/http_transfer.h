#pragma once
// Internals shared by the libcurl backend's files; not part of the interface.

#include <curl/curl.h>

#include "platform/http.h"

namespace tw::http::detail {

// libcurl's receive buffer: large reads keep a fast local download cheap.
inline constexpr long kBufferSize = 256 * 1024;

// The handles of one Client. Streams share it, so a stream may outlive its Client.
struct Conn {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  ResponseStream::Impl* current = nullptr;  // the transfer using the handle, if any
  Conn() = default;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn() {
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
  }
};

// What libcurl reads from us for the whole transfer (redirects included).
struct RequestParts {
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  void release() {
    curl_slist_free_all(headers);
    headers = nullptr;
    curl_mime_free(mime);
    mime = nullptr;
  }
};

struct Callbacks {
  curl_write_callback header;
  curl_write_callback body;
  curl_xferinfo_callback progress;
  void* user;
  char* errbuf;  // CURL_ERROR_SIZE bytes
};

// The idle limit in force: whole seconds, rounded up; zero for none.
inline std::chrono::milliseconds idle_limit(const ClientOptions& o) {
  if (o.idle_timeout.count() <= 0) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::seconds>(o.idle_timeout);
}

// Whether `url` names the https scheme (in any case).
bool is_https(std::string_view url);

// Sets every option of a freshly reset easy handle for `request`.
CURLcode configure(CURL* easy, const ClientOptions& options, const Request& request,
                   const Callbacks& cb, RequestParts& parts);

}  // namespace tw::http::detail
