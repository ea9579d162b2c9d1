// The download benchmarks' server, in a process of its own so that it never shares the
// measured process's CPU time or allocator: serves /m/<size>, `size` bytes of the
// generated content, 1 MiB per write, on a free loopback port that it prints on one line.
// It ends when its standard input closes.

#include <httplib.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.h"

int main() {
  static const tw::bench::Generated content;
  httplib::Server server;
  server.Get(R"(/m/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    std::uint64_t size = std::stoull(req.matches[1]);
    res.set_content_provider(size, "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               thread_local std::vector<char> buf(1 << 20);
                               std::size_t n = std::min(length, buf.size());
                               content.fill(offset, buf.data(), n);
                               return sink.write(buf.data(), n);
                             });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread watcher([&server] {
    while (std::getchar() != EOF) {
    }
    server.stop();
  });
  std::printf("%d\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  watcher.join();
  return 0;
}
