#include "models/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/format.h"
#include "models/files.h"
#include "platform/http.h"
#include "rt/runtime.h"

namespace tw::models {

namespace fs = std::filesystem;

namespace {

// The partial file while it is written; closed on every path. Write and flush failures
// (a full disk above all) name the file.
class PartialFile {
 public:
  static Result<PartialFile> create(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno_text(errno));
    return PartialFile(fd, path);
  }
  PartialFile(PartialFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}
  PartialFile(const PartialFile&) = delete;
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  Result<void> write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return write_failure(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  // Data and metadata on the storage device, then closed.
  Result<void> sync_and_close() {
    if (::fsync(fd_) != 0) return write_failure(errno);
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(errno_text(errno));
    return {};
  }

 private:
  PartialFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  Result<void> write_failure(int err) const {
    return fail(format("download stream failed: writing {}: {}", path_.string(), errno_text(err)));
  }
  int fd_ = -1;
  fs::path path_;
};

// Whole percent of `size` received, never 100 while streaming; a body longer than the
// catalogue size stays at 99.
std::uint8_t streaming_pct(std::uint64_t total, std::uint64_t size) {
  if (size == 0) return 99;
  auto pct = static_cast<unsigned __int128>(std::min(total, size)) * 100 / size;
  return static_cast<std::uint8_t>(std::min<unsigned __int128>(pct, 99));
}

void send_progress(AppHandle& app, std::string_view id, unsigned pct) {
  (void)app.emit("model:progress", nlohmann::json{{"id", std::string(id)}, {"pct", pct}});
}

Result<http::ResponseStream> open_body(const ModelSpec& entry, const DownloadOptions& options) {
  auto client = http::Client::create({.connect_timeout = options.connect_timeout,
                                      .idle_timeout = options.idle_timeout,
                                      .follow_redirects = true,
                                      .max_redirects = options.max_redirects});
  if (!client) return fail(client.error());
  auto response = client->open({.method = "GET", .url = std::string(entry.download_url)});
  if (!response) return fail(format("download request failed: {}", response.error()));
  int status = response->status();
  if (status < 200 || status > 299) return fail(format("download failed: HTTP {}", http::status_text(status)));
  return std::move(*response);
}

// Size and digest check, then the move into place; runs on the blocking pool.
Result<void> verify_and_place(const ModelSpec& entry, const fs::path& partial, const fs::path& final_path) {
  if (auto ok = verify_download(entry, partial); !ok) return ok;
  std::error_code ec;
  fs::rename(partial, final_path, ec);
  if (ec) return fail(ec.message());
  return {};
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

Result<void> stream_download(AppHandle& app, const ModelSpec& entry, std::string_view id,
                             const fs::path& partial, const DownloadOptions& options) {
  auto body = open_body(entry, options);
  if (!body) return fail(body.error());
  auto file = PartialFile::create(partial);
  if (!file) return fail(file.error());
  std::uint64_t total = 0;
  std::uint8_t last_pct = 0;
  for (;;) {
    auto piece = body->next_chunk();
    if (!piece) return fail(format("download stream failed: {}", piece.error()));
    if (!*piece) break;
    if (auto w = file->write_all(**piece); !w) return w;
    total += (*piece)->size();
    std::uint8_t pct = streaming_pct(total, entry.size_bytes);
    if (pct != last_pct) {
      last_pct = pct;
      send_progress(app, id, pct);
    }
  }
  return file->sync_and_close();
}

Result<void> download(AppHandle& app, std::string_view id) {
  const ModelSpec* entry = by_id(id);
  if (entry == nullptr) return fail(unknown_model_text(id));
  return download_with(app, *entry, DownloadOptions{});
}

Result<void> download_with(AppHandle& app, const ModelSpec& entry, const DownloadOptions& options) {
  auto guard = InFlight::acquire(entry.id);
  if (!guard) return fail(guard.error());
  auto dir = user_model_dir();
  if (!dir) return fail(dir.error());
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail(ec.message());
  const fs::path partial = *dir / (std::string(entry.file_name) + ".partial");
  const fs::path final_path = *dir / entry.file_name;

  if (auto streamed = stream_download(app, entry, entry.id, partial, options); !streamed) {
    remove_quietly(partial);
    return streamed;
  }
  auto checked = rt::spawn_blocking([&] { return verify_and_place(entry, partial, final_path); }).join();
  if (!checked || !*checked) remove_quietly(partial);
  if (!checked) return fail(format("verification task failed: {}", checked.error()));
  if (!*checked) return *checked;
  send_progress(app, entry.id, 100);
  return {};
}

}  // namespace tw::models
