#pragma once
// The package download: the body of one GET, asked for as "application/octet-stream",
// written to a new file.

#include <filesystem>
#include <string>

#include "common/result.h"

namespace tw::update {

// A file of ours, removed with the object unless kept.
class OwnedFile {
 public:
  OwnedFile() = default;
  explicit OwnedFile(std::filesystem::path path) : path_(std::move(path)) {}
  OwnedFile(OwnedFile&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  OwnedFile& operator=(OwnedFile&&) = delete;
  ~OwnedFile();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Downloads `url` into a new file (mode 600) in `dir`. A status outside 200..299 fails with
// "Download request failed with status: {}"; a transfer or write failure with its text;
// the partial file is removed then.
Result<OwnedFile> download(const std::string& url, const std::filesystem::path& dir);

}  // namespace tw::update
