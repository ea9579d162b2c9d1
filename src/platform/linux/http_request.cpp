#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/linux/http_transfer.h"

namespace tw::http::detail {

namespace {

bool has_header(const Request& r, std::string_view name) {
  return std::ranges::any_of(r.headers, [&](const auto& h) {
    return std::ranges::equal(h.first, name, [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  });
}

bool append_header(curl_slist*& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (!next) return false;
  list = next;
  return true;
}

CURLcode build_headers(const Request& r, RequestParts& parts) {
  // "Name;" is libcurl's form for a header with an empty value; "Name:" removes one.
  for (const auto& [name, value] : r.headers) {
    if (!append_header(parts.headers, value.empty() ? name + ";" : name + ": " + value))
      return CURLE_OUT_OF_MEMORY;
  }
  if (std::holds_alternative<JsonBody>(r.body) && !has_header(r, "Content-Type") &&
      !append_header(parts.headers, "Content-Type: application/json"))
    return CURLE_OUT_OF_MEMORY;
  // No "Expect: 100-continue" round trip before large bodies.
  if (!has_header(r, "Expect") && !append_header(parts.headers, "Expect:")) return CURLE_OUT_OF_MEMORY;
  return CURLE_OK;
}

CURLcode build_form(CURL* e, const std::vector<FormPart>& form, RequestParts& parts) {
  parts.mime = curl_mime_init(e);
  if (!parts.mime) return CURLE_OUT_OF_MEMORY;
  for (const auto& f : form) {
    curl_mimepart* p = curl_mime_addpart(parts.mime);
    if (!p) return CURLE_OUT_OF_MEMORY;
    CURLcode rc = curl_mime_name(p, f.name.c_str());
    if (rc == CURLE_OK) rc = curl_mime_data(p, f.data.data(), f.data.size());
    if (rc == CURLE_OK && f.file_name) rc = curl_mime_filename(p, f.file_name->c_str());
    if (rc == CURLE_OK && f.content_type) rc = curl_mime_type(p, f.content_type->c_str());
    if (rc != CURLE_OK) return rc;
  }
  return curl_easy_setopt(e, CURLOPT_MIMEPOST, parts.mime);
}

CURLcode set_body(CURL* e, const Request& r, RequestParts& parts) {
  CURLcode rc = CURLE_OK;
  bool has_body = !std::holds_alternative<std::monostate>(r.body);
  if (const auto* json = std::get_if<JsonBody>(&r.body)) {
    rc = curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json->text.size()));
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, json->text.data());
  } else if (const auto* form = std::get_if<std::vector<FormPart>>(&r.body)) {
    rc = build_form(e, *form, parts);
  } else if (r.method == "POST") {
    rc = curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, 0L);
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
  }
  if (rc != CURLE_OK) return rc;
  if (r.method == "GET" && !has_body) return curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // A body makes libcurl send POST; any other method is named explicitly.
  if (r.method != "POST") return curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  return CURLE_OK;
}

// Loopback services (the speech server, Ollama) never go through a proxy; other hosts
// keep the environment's proxy settings, its own no-proxy list included.
std::string no_proxy_list() {
  constexpr std::string_view kLoopback = "127.0.0.1,localhost,::1";
  const char* env = std::getenv("no_proxy");
  if (!env || !*env) env = std::getenv("NO_PROXY");
  std::string_view own = env ? env : "";
  if (own == "*") return "*";  // libcurl's "every host", valid only on its own
  if (own.empty()) return std::string(kLoopback);
  return std::string(own) + "," + std::string(kLoopback);
}

CURLcode set_limits(CURL* e, const ClientOptions& o, const Request& r) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, long v) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, opt, v);
  };
  set(CURLOPT_FOLLOWLOCATION, o.follow_redirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, o.max_redirects);
  if (o.connect_timeout.count() > 0) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  if (r.total_timeout.count() > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(r.total_timeout.count()));
  return rc;
}

}  // namespace

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  return url.size() >= kScheme.size() && std::ranges::equal(url.substr(0, kScheme.size()), kScheme, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

CURLcode configure(CURL* e, const ClientOptions& o, const Request& r, const Callbacks& cb,
                   RequestParts& parts) {
  CURLcode rc = CURLE_OK;
  auto check = [&](CURLcode c) {
    if (rc == CURLE_OK) rc = c;
  };
  cb.errbuf[0] = '\0';
  check(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, cb.errbuf));
  check(curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()));
  check(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  check(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  // What came over https is never fetched again in the clear after a redirect.
  check(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, is_https(r.url) ? "https" : "http,https"));
  check(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  check(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!o.ca_file.empty()) {
    // Only the named file: the system's certificate folder would add its authorities.
    check(curl_easy_setopt(e, CURLOPT_CAINFO, o.ca_file.c_str()));
    check(curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr)));
  }
  check(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  std::string no_proxy = no_proxy_list();  // libcurl copies option strings
  check(curl_easy_setopt(e, CURLOPT_NOPROXY, no_proxy.c_str()));
  check(curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kBufferSize));
  check(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, cb.header));
  check(curl_easy_setopt(e, CURLOPT_HEADERDATA, cb.user));
  check(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, cb.body));
  check(curl_easy_setopt(e, CURLOPT_WRITEDATA, cb.user));
  check(curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, cb.progress));
  check(curl_easy_setopt(e, CURLOPT_XFERINFODATA, cb.user));
  check(curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L));
  check(set_limits(e, o, r));
  check(build_headers(r, parts));
  check(curl_easy_setopt(e, CURLOPT_HTTPHEADER, parts.headers));
  check(set_body(e, r, parts));
  return rc;
}

}  // namespace tw::http::detail
