#pragma once
// Model downloads: one catalogue model streamed into "<file>.partial" in the user's model
// folder, with "model:progress" events {"id", "pct"}, then checked for size and SHA-256 on
// the blocking pool and renamed to its final name. A failure removes the partial file and
// leaves an existing final file untouched. Blocking calls, meant for runtime tasks.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "models/catalogue.h"
#include "platform/app_handle.h"

namespace tw::models {

// Holds one model id in the process-wide set of downloads in flight; the id leaves the
// set when the guard is destroyed. Any thread.
class InFlight {
 public:
  // Fails with "{} is already downloading" while another guard holds `id`.
  static Result<InFlight> acquire(std::string_view id);

  InFlight(InFlight&& other) noexcept;
  InFlight& operator=(InFlight&& other) noexcept;
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight();

 private:
  explicit InFlight(std::string id);
  void release();
  std::optional<std::string> id_;
};

struct DownloadOptions {
  std::chrono::milliseconds connect_timeout{30'000};
  // No byte for this long, before the response head or between pieces, ends the transfer.
  std::chrono::milliseconds idle_timeout{60'000};
  long max_redirects = 10;
};

// The body of the download_model command: by_id, then download_with with the defaults.
Result<void> download(AppHandle& app, std::string_view id);

// The whole download of `entry` (its id, file name, address, size and digest). The last
// "model:progress" event, pct 100, is sent only once the final file is in place.
Result<void> download_with(AppHandle& app, const ModelSpec& entry, const DownloadOptions& options);

// The transfer alone: GET of entry.download_url into `partial` (created or emptied), one
// progress event per change of the whole percentage (1 to 99, against entry.size_bytes),
// ending with the file flushed to disk and closed. A failure to write or flush the file is
// "download stream failed: writing <partial>: <system error>".
Result<void> stream_download(AppHandle& app, const ModelSpec& entry, std::string_view id,
                             const std::filesystem::path& partial,
                             const DownloadOptions& options = {});

// Size first (a wrong-size file is never hashed), then the SHA-256 digest.
Result<void> verify_download(const ModelSpec& entry, const std::filesystem::path& file);

// The file's SHA-256 as 64 lowercase hex characters, read 1 MiB at a time.
Result<std::string> file_sha256(const std::filesystem::path& file);

}  // namespace tw::models
