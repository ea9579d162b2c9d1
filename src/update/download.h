#pragma once
// The package download: the body of one GET, asked for as "application/octet-stream",
// written to a new file.

#include <filesystem>
#include <string>

#include "common/result.h"

namespace tw::update {

// A file or folder of ours, removed (with everything in it) with the object.
class OwnedPath {
 public:
  explicit OwnedPath(std::filesystem::path path) : path_(std::move(path)) {}
  OwnedPath(OwnedPath&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  OwnedPath& operator=(OwnedPath&&) = delete;
  ~OwnedPath();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Downloads `url` into a new file (mode 600) in `dir`. A status outside 200..299 fails with
// "Download request failed with status: {}"; a transfer or write failure with its text;
// the partial file is removed then.
Result<OwnedPath> download(const std::string& url, const std::filesystem::path& dir);

}  // namespace tw::update
