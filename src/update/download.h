#pragma once
// The package download: the body of one GET, asked for as "application/octet-stream",
// written to a new file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "platform/http.h"
#include "update/limits.h"

namespace tw::update {

// A file or folder of ours, removed (with everything in it) with the object.
class OwnedPath {
 public:
  explicit OwnedPath(std::filesystem::path path) : path_(std::move(path)) {}
  OwnedPath(OwnedPath&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  OwnedPath& operator=(OwnedPath&&) = delete;
  ~OwnedPath();
  const std::filesystem::path& path() const { return path_; }
  // The path, no longer removed with the object.
  std::filesystem::path release() { return std::exchange(path_, {}); }

 private:
  std::filesystem::path path_;
};

// Downloads `url` into a new file (mode 600) in `dir`. A status outside 200..299 fails with
// "Download request failed with status: {}"; a body larger than the package limit, a
// transfer slower than the low-speed limit or one that passes the deadline with a text of
// ours (the transfer is stopped there); a transfer or write failure with its text. The
// partial file is removed then. `ca_file` as in Settings.
Result<OwnedPath> download(const std::string& url, const std::filesystem::path& dir, const Limits& limits,
                           const std::string& ca_file);

// The body of a GET of `url` as text, at most `max_bytes` of it (the transfer is stopped
// as it passes); `too_large` is the failure text then. Other failures: the client's text.
// `ca_file` as in Settings.
struct SmallGet {
  int status = 0;
  std::string body;
};
Result<SmallGet> get_bounded(const std::string& url, std::string_view accept, std::uint64_t max_bytes,
                             const std::string& too_large, const std::string& ca_file);

// The Content-Length a response announces, nothing when it announces none.
std::optional<std::uint64_t> announced_length(const http::ResponseStream& stream);

}  // namespace tw::update
