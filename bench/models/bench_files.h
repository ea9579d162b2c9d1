#pragma once
// Shared pieces of the model benchmarks: scratch folders, generated content, peak memory.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tw::bench {

// A fresh folder under /tmp, removed by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Deterministic content of any length without holding it: byte `offset` of a stream made
// of 1 MiB blocks, each block a fixed pattern mixed with its index.
class Generated {
 public:
  Generated();
  // Copies `n` bytes starting at `offset` into `out`.
  void fill(std::uint64_t offset, char* out, std::size_t n) const;
  std::string sha256(std::uint64_t size) const;
  void write_file(const std::filesystem::path& p, std::uint64_t size) const;

 private:
  std::string block_;
};

// VmHWM of this process in bytes.
std::uint64_t peak_rss_bytes();

// The benchmark server (models_bench_host) in its own process, for as long as this lives.
class HostProcess {
 public:
  HostProcess();
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  // The address of `size` bytes of Generated content.
  std::string url(std::uint64_t size) const;

 private:
  int pid_ = -1;
  int stdin_ = -1;
  int port_ = -1;
};

}  // namespace tw::bench
