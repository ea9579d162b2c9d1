#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

#include "common/format.h"

#include "platform/linux/http_transfer.h"

namespace tw::http {

namespace {

// Body bytes held for the consumer before the transfer is paused.
constexpr std::size_t kPauseAt = 1024 * 1024;

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

int parse_status(std::string_view line) {
  std::size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  int code = 0;
  for (std::size_t i = sp + 1; i < line.size() && i < sp + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

}  // namespace

// The transfer behind one open(): callbacks fill it, next_chunk drains it.
struct ResponseStream::Impl {
  Impl(std::shared_ptr<detail::Conn> c, const ClientOptions& o)
      : conn(std::move(c)), follow(o.follow_redirects), idle(detail::idle_limit(o)) {}
  ~Impl() { detach(); }

  void detach();
  void abandon();
  void on_header_line(std::string_view line);
  std::size_t on_body(const char* data, std::size_t len);
  void collect();
  std::string failure_text(CURLcode code, long os_errno) const;
  template <class Ready>
  void drive(Ready ready);
  void resume();
  void finish(std::string error_text);
  using Clock = std::chrono::steady_clock;
  // How long to wait for the socket: nothing once the idle limit has run out.
  std::optional<int> poll_wait(Clock::time_point last_activity) const;

  std::shared_ptr<detail::Conn> conn;
  bool follow;
  std::chrono::milliseconds idle;  // zero: no limit
  bool from_https = false;         // the request's own address is https
  std::uint64_t activity = 0;     // bumped by every byte moved either way
  curl_off_t uploaded = 0;
  detail::RequestParts parts;
  char errbuf[CURL_ERROR_SIZE] = {};
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  bool has_location = false;
  bool head_done = false;  // the final response's head is complete
  bool in_multi = false;
  bool paused = false;
  bool finished = false;
  std::optional<std::string> error;
  std::string buffer;
};

namespace {

std::size_t header_cb(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<ResponseStream::Impl*>(user)->on_header_line(std::string_view(data, size * n));
  return size * n;
}

std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* user) {
  return static_cast<ResponseStream::Impl*>(user)->on_body(data, size * n);
}

// Upload progress counts as activity, so a slow server reading a large body is not idle.
int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* s = static_cast<ResponseStream::Impl*>(user);
  if (ulnow != s->uploaded) {
    s->uploaded = ulnow;
    ++s->activity;
  }
  return 0;
}

// libcurl's text for the code, then its detail. A detail that ends by repeating the code's
// text ends with the system's reason instead ("... port 1 after 0 ms: Connection refused").
std::string error_text(CURLcode code, const char* errbuf, long os_errno) {
  std::string s = curl_easy_strerror(code);
  std::string detail(trim(errbuf));
  std::string repeated = ": " + s;
  if (os_errno != 0 && detail.ends_with(repeated)) {
    detail.resize(detail.size() - repeated.size());
    detail += ": " + std::system_category().message(static_cast<int>(os_errno));
  }
  if (!detail.empty()) s.append(": ").append(detail);
  return s;
}

}  // namespace

void ResponseStream::Impl::detach() {
  if (in_multi) {
    // Removing an unfinished transfer closes its connection; the handle stays reusable.
    curl_multi_remove_handle(conn->multi, conn->easy);
    in_multi = false;
  }
  if (conn->current == this) conn->current = nullptr;
  parts.release();
}

void ResponseStream::Impl::abandon() {
  detach();
  if (!finished) finish("the transfer was abandoned for a newer request on the same client");
}

void ResponseStream::Impl::finish(std::string error_text) {
  finished = true;
  if (!error_text.empty()) error = std::move(error_text);
  detach();
}

void ResponseStream::Impl::on_header_line(std::string_view line) {
  ++activity;
  if (head_done) return;  // trailers
  line = trim(line);
  if (line.empty()) {
    // An interim (1xx) head or a redirect that will be followed is not the final one.
    bool interim = status >= 100 && status < 200;
    bool redirect = follow && status >= 300 && status < 400 && has_location;
    if (!interim && !redirect) head_done = true;
    return;
  }
  if (line.starts_with("HTTP/")) {
    status = parse_status(line);
    headers.clear();
    has_location = false;
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = trim(line.substr(0, colon));
  std::string_view value = trim(line.substr(colon + 1));
  if (iequals(name, "Location") && !value.empty()) has_location = true;
  headers.emplace_back(std::string(name), std::string(value));
}

std::size_t ResponseStream::Impl::on_body(const char* data, std::size_t len) {
  if (buffer.size() >= kPauseAt) {
    paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  ++activity;
  head_done = true;
  // One allocation per chunk handed out; growing by doubling would copy every byte again.
  if (buffer.empty()) buffer.reserve(kPauseAt + std::max<std::size_t>(len, detail::kBufferSize));
  buffer.append(data, len);
  return len;
}

void ResponseStream::Impl::collect() {
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(conn->multi, &left)) {
    if (m->msg != CURLMSG_DONE || m->easy_handle != conn->easy) continue;
    CURLcode rc = m->data.result;
    long os_errno = 0;
    curl_easy_getinfo(conn->easy, CURLINFO_OS_ERRNO, &os_errno);
    finish(rc == CURLE_OK ? std::string() : failure_text(rc, os_errno));
  }
}

// libcurl words a redirect it refuses as if its own build lacked the protocol.
std::string ResponseStream::Impl::failure_text(CURLcode code, long os_errno) const {
  long redirects = 0;
  curl_easy_getinfo(conn->easy, CURLINFO_REDIRECT_COUNT, &redirects);
  if (code == CURLE_UNSUPPORTED_PROTOCOL && from_https && redirects > 0)
    return format("{}: the server redirected to an address that is not https", curl_easy_strerror(code));
  return error_text(code, errbuf, os_errno);
}

// The idle limit is kept here rather than with libcurl's low-speed check, which averages
// over several seconds and so reacts late to a stall that follows a burst of data.
template <class Ready>
void ResponseStream::Impl::drive(Ready ready) {
  auto last_activity = Clock::now();
  std::uint64_t seen = activity;
  while (!finished && !ready()) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(conn->multi, &running);
    if (mc == CURLM_OK) collect();
    if (mc != CURLM_OK || finished || ready()) {
      if (mc != CURLM_OK) finish(curl_multi_strerror(mc));
      break;
    }
    if (activity != seen) {
      seen = activity;
      last_activity = Clock::now();
    }
    auto wait = poll_wait(last_activity);
    if (!wait) {
      finish(format("{}: no data received for {} milliseconds",
                    curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), idle.count()));
      break;
    }
    mc = curl_multi_poll(conn->multi, nullptr, 0, *wait, nullptr);
    if (mc != CURLM_OK) finish(curl_multi_strerror(mc));
  }
}

std::optional<int> ResponseStream::Impl::poll_wait(Clock::time_point last_activity) const {
  constexpr auto kMaxWait = std::chrono::milliseconds(1000);
  if (idle.count() <= 0) return static_cast<int>(kMaxWait.count());
  auto left = std::chrono::ceil<std::chrono::milliseconds>(idle - (Clock::now() - last_activity));
  if (left.count() <= 0) return std::nullopt;
  return static_cast<int>(std::min(left, kMaxWait).count());
}

void ResponseStream::Impl::resume() {
  if (!paused || !in_multi) return;
  paused = false;
  CURLcode rc = curl_easy_pause(conn->easy, CURLPAUSE_CONT);
  if (rc != CURLE_OK) finish(error_text(rc, errbuf, 0));
}

ResponseStream::ResponseStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ResponseStream::ResponseStream(ResponseStream&&) noexcept = default;
ResponseStream& ResponseStream::operator=(ResponseStream&&) noexcept = default;
ResponseStream::~ResponseStream() = default;

int ResponseStream::status() const { return impl_->status; }

const std::vector<std::pair<std::string, std::string>>& ResponseStream::headers() const {
  return impl_->headers;
}

Result<std::optional<std::string>> ResponseStream::next_chunk() {
  Impl& s = *impl_;
  if (s.buffer.empty() && !s.finished) {
    s.resume();
    s.drive([&] { return !s.buffer.empty(); });
  }
  if (!s.buffer.empty()) {
    std::string chunk = std::move(s.buffer);
    s.buffer = std::string();
    return chunk;
  }
  if (s.error) return fail(*s.error);
  return std::optional<std::string>{};
}

Result<std::string> ResponseStream::read_all() {
  std::string all;
  for (;;) {
    auto chunk = next_chunk();
    if (!chunk) return fail(chunk.error());
    if (!*chunk) return all;
    if (all.empty()) all = std::move(**chunk);
    else all.append(**chunk);
  }
}

struct Client::State {
  ClientOptions options;
  std::shared_ptr<detail::Conn> conn;
};

Client::Client(std::unique_ptr<State> s) : state_(std::move(s)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Client> Client::create(ClientOptions options) {
  static std::once_flag once;
  static CURLcode init_rc = CURLE_OK;
  std::call_once(once, [] { init_rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_rc != CURLE_OK) return fail(curl_easy_strerror(init_rc));
  auto conn = std::make_shared<detail::Conn>();
  conn->easy = curl_easy_init();
  conn->multi = curl_multi_init();
  if (!conn->easy || !conn->multi) return fail("cannot create a libcurl handle");
  auto state = std::make_unique<State>(State{options, std::move(conn)});
  return Client(std::move(state));
}

Result<ResponseStream> Client::open(const Request& request) {
  if (!state_) return fail("the HTTP client was moved from");
  auto& conn = state_->conn;
  if (conn->current) conn->current->abandon();
  curl_easy_reset(conn->easy);

  auto impl = std::make_unique<ResponseStream::Impl>(conn, state_->options);
  impl->from_https = detail::is_https(request.url);
  detail::Callbacks cb{header_cb, write_cb, progress_cb, impl.get(), impl->errbuf};
  CURLcode rc = detail::configure(conn->easy, state_->options, request, cb, impl->parts);
  if (rc != CURLE_OK) return fail(error_text(rc, impl->errbuf, 0));
  CURLMcode mc = curl_multi_add_handle(conn->multi, conn->easy);
  if (mc != CURLM_OK) return fail(curl_multi_strerror(mc));
  impl->in_multi = true;
  conn->current = impl.get();

  ResponseStream::Impl& s = *impl;
  s.drive([&] { return s.head_done; });
  if (!s.head_done) {
    if (s.error) return fail(*s.error);
    if (s.status == 0) return fail("no response received");
  }
  return ResponseStream(std::move(impl));
}

Result<Response> Client::send(const Request& request) {
  auto stream = open(request);
  if (!stream) return fail(stream.error());
  auto body = stream->read_all();
  if (!body) return fail(body.error());
  return Response{stream->status(), stream->headers(), std::move(*body)};
}

}  // namespace tw::http
