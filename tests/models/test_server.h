#pragma once
// Helpers for the local servers that stand in for the model host: bodies served piece by
// piece with pauses, gates and aborts, and a server that resets its connection.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tw::testing {

// Blocks server handlers until the test opens it (or a safety limit runs out, so a failed
// test never hangs the server's shutdown).
class Gate {
 public:
  void open();
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Answers one connection with `head_and_body_start` and then resets it (RST), which an
// HTTP library's server never does on its own.
class ResettingServer {
 public:
  explicit ResettingServer(std::string head_and_body_start);
  ~ResettingServer();
  ResettingServer(const ResettingServer&) = delete;
  ResettingServer& operator=(const ResettingServer&) = delete;

  std::string url(std::string_view path) const;

 private:
  int listen_fd_ = -1;
  int port_ = -1;
  std::thread thread_;
};

// Called before each piece with the offset it starts at; false aborts the body there.
using BeforePiece = std::function<bool(std::size_t offset)>;

// Serves `body` with its Content-Length, `piece` bytes per write, `pause` between writes.
void serve_body(httplib::Response& res, std::string body, std::size_t piece,
                std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                BeforePiece before_piece = {});

// `n` bytes of a fixed pattern; different seeds give different content.
std::string pattern_body(std::size_t n, unsigned seed = 0);

std::string sha256_hex(std::string_view bytes);

// A port on 127.0.0.1 on which nothing listens.
int closed_port();

}  // namespace tw::testing
