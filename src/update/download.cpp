#include "update/download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "common/format.h"
#include "platform/http.h"

namespace tw::update {

namespace fs = std::filesystem;

namespace {

// Packages are large and hosts slow; only a stalled transfer is given up.
constexpr http::ClientOptions kClientOptions{.connect_timeout = std::chrono::seconds(30),
                                             .idle_timeout = std::chrono::seconds(60)};

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure(format("writing the update package failed: {}", std::strerror(errno)));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> copy_body(http::ResponseStream& stream, int fd) {
  for (;;) {
    auto chunk = stream.next_chunk();
    if (!chunk) return Failure(chunk.error());
    if (!*chunk) break;
    if (auto written = write_all(fd, **chunk); !written) return written;
  }
  if (::fsync(fd) != 0) return Failure(format("writing the update package failed: {}", std::strerror(errno)));
  return {};
}

}  // namespace

OwnedPath::~OwnedPath() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

Result<OwnedPath> download(const std::string& url, const fs::path& dir) {
  auto client = http::Client::create(kClientOptions);
  if (!client) return Failure(client.error());
  auto stream = client->open({.url = url, .headers = {{"Accept", "application/octet-stream"}}});
  if (!stream) return Failure(stream.error());
  if (stream->status() < 200 || stream->status() > 299)
    return Failure(format("Download request failed with status: {}", stream->status()));

  std::string name = (dir / ".tavlo-whisper-download-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Failure(format("cannot create the download file in {}: {}", dir, std::strerror(errno)));
  OwnedPath file{fs::path(name)};
  auto copied = copy_body(*stream, fd);
  ::close(fd);
  if (!copied) return Failure(copied.error());
  return file;
}

}  // namespace tw::update
