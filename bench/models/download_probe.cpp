// Downloads one generated model and prints the process's peak memory, so that the figure
// covers the download alone: models_download_probe <url> <size> <sha256> <data dir>.

#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "bench_files.h"
#include "models/models.h"
#include "null_app.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <url> <size> <sha256> <data dir>\n", argv[0]);
    return 2;
  }
  std::string url = argv[1], sha = argv[3];
  std::uint64_t size = 0;
  std::from_chars(argv[2], argv[2] + std::char_traits<char>::length(argv[2]), size);
  ::setenv("XDG_DATA_HOME", argv[4], 1);

  tw::models::ModelSpec entry = tw::models::REGISTRY[2];
  entry.download_url = url;
  entry.size_bytes = size;
  entry.sha256 = sha;
  tw::bench::NullApp app;
  std::uint64_t before = tw::bench::peak_rss_bytes();
  auto r = tw::models::download_with(app, entry, {});
  if (!r) {
    std::fprintf(stderr, "download failed: %s\n", r.error().c_str());
    return 1;
  }
  std::printf("%llu %llu\n", static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(tw::bench::peak_rss_bytes()));
  return 0;
}
