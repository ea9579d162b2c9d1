#include "update/download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>

#include "common/format.h"
#include "update/install.h"

namespace tw::update {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool is_content_length(std::string_view name) {
  constexpr std::string_view kName = "content-length";
  return std::ranges::equal(name, kName, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure(format("writing the update package failed: {}", std::strerror(errno)));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string too_large_text(const Limits& limits) {
  return format("the update package is larger than {}, the most this program accepts",
                size_text(limits.package_bytes));
}

// Gives up a transfer that passes the deadline or stays below the low-speed limit for a
// whole window. A transfer that has failed is judged by the same clock, so a stall ended
// by the client's idle limit reads as too slow.
class Pace {
 public:
  explicit Pace(const Limits& limits) : limits_(limits), start_(Clock::now()), window_start_(start_) {}

  Result<void> add(std::size_t bytes) {
    window_bytes_ += bytes;
    const auto now = Clock::now();
    if (auto late = check_deadline(now); !late) return late;
    if (now - window_start_ < limits_.low_speed_window) return {};
    if (window_bytes_ < least_bytes()) return Failure(too_slow());
    window_start_ = now;
    window_bytes_ = 0;
    return {};
  }

  // The text for a transfer that failed with `error`.
  std::string failed(const std::string& error) const {
    const auto now = Clock::now();
    if (!check_deadline(now)) return late_text();
    if (now - window_start_ >= limits_.low_speed_window && window_bytes_ < least_bytes()) return too_slow();
    return error;
  }

  // The client's own limit on the whole exchange comes a little after ours, so that the
  // transfer it ends has passed our deadline too.
  std::chrono::milliseconds client_deadline() const { return limits_.download_deadline + std::chrono::seconds(1); }

 private:
  std::uint64_t least_bytes() const {
    const auto ms = static_cast<std::uint64_t>(limits_.low_speed_window.count());
    return limits_.low_speed_bytes_per_second * ms / 1000;
  }
  Result<void> check_deadline(Clock::time_point now) const {
    if (now - start_ >= limits_.download_deadline) return Failure(late_text());
    return {};
  }
  std::string late_text() const {
    return format("the update download did not finish within {}", duration_text(limits_.download_deadline));
  }
  std::string too_slow() const {
    return format("the update download was slower than {}/s for {}", size_text(limits_.low_speed_bytes_per_second),
                  duration_text(limits_.low_speed_window));
  }

  const Limits& limits_;
  Clock::time_point start_, window_start_;
  std::uint64_t window_bytes_ = 0;
};

Result<void> copy_body(http::ResponseStream& stream, int fd, const Limits& limits, Pace& pace) {
  std::uint64_t total = 0;
  for (;;) {
    auto chunk = stream.next_chunk();
    if (!chunk) return Failure(pace.failed(chunk.error()));
    if (!*chunk) break;
    total += (*chunk)->size();
    if (total > limits.package_bytes) return Failure(too_large_text(limits));
    if (auto written = write_all(fd, **chunk); !written) return written;
    if (auto paced = pace.add((*chunk)->size()); !paced) return paced;
  }
  if (::fsync(fd) != 0) return Failure(format("writing the update package failed: {}", std::strerror(errno)));
  return {};
}

}  // namespace

OwnedPath::~OwnedPath() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::optional<std::uint64_t> announced_length(const http::ResponseStream& stream) {
  for (const auto& [name, value] : stream.headers()) {
    if (!is_content_length(name)) continue;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec == std::errc() && end == value.data() + value.size()) return n;
  }
  return std::nullopt;
}

// Redirects from https to plain http are never followed (the client's rule).
Result<SmallGet> get_bounded(const std::string& url, std::string_view accept, std::uint64_t max_bytes,
                             const std::string& too_large, const std::string& ca_file) {
  auto client = http::Client::create(
      {.connect_timeout = std::chrono::seconds(30), .idle_timeout = std::chrono::seconds(30), .ca_file = ca_file});
  if (!client) return Failure(client.error());
  auto stream = client->open(
      {.url = url, .headers = {{"Accept", std::string(accept)}}, .total_timeout = std::chrono::seconds(60)});
  if (!stream) return Failure(stream.error());
  SmallGet got{.status = stream->status(), .body = {}};
  if (got.status < 200 || got.status > 299) return got;
  if (auto length = announced_length(*stream); length && *length > max_bytes) return Failure(too_large);
  for (;;) {
    auto chunk = stream->next_chunk();
    if (!chunk) return Failure(chunk.error());
    if (!*chunk) return got;
    if (got.body.size() + (*chunk)->size() > max_bytes) return Failure(too_large);
    got.body += **chunk;
  }
}

Result<OwnedPath> download(const std::string& url, const fs::path& dir, const Limits& limits,
                           const std::string& ca_file) {
  Pace pace(limits);
  // A stall of a whole low-speed window is too slow whatever came before.
  auto client = http::Client::create(
      {.connect_timeout = std::chrono::seconds(30), .idle_timeout = limits.low_speed_window, .ca_file = ca_file});
  if (!client) return Failure(client.error());
  auto stream = client->open({.url = url,
                              .headers = {{"Accept", "application/octet-stream"}},
                              .total_timeout = pace.client_deadline()});
  if (!stream) return Failure(pace.failed(stream.error()));
  if (stream->status() < 200 || stream->status() > 299)
    return Failure(format("Download request failed with status: {}", stream->status()));
  if (auto length = announced_length(*stream); length && *length > limits.package_bytes)
    return Failure(too_large_text(limits));

  std::string name = (dir / (std::string(kDownloadPrefix) + "XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Failure(format("cannot create the download file in {}: {}", dir, std::strerror(errno)));
  OwnedPath file{fs::path(name)};
  auto copied = copy_body(*stream, fd, limits, pace);
  ::close(fd);
  if (!copied) return Failure(copied.error());
  return file;
}

}  // namespace tw::update
