#pragma once
// A cpp-httplib server on a free port of 127.0.0.1, served on its own thread for as long as
// the object lives.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tw::testing {

class LocalServer {
 public:
  // Register handlers on `svr`, then call start().
  LocalServer() = default;
  // `routes` registers the handlers before the server starts accepting.
  explicit LocalServer(const std::function<void(httplib::Server&)>& routes) {
    routes(svr);
    start();
  }
  ~LocalServer() {
    svr.stop();
    if (thread_.joinable()) thread_.join();
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Returns once the server accepts connections; throws when no port can be bound.
  void start() {
    port_ = svr.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("local test server cannot bind");
    thread_ = std::thread([this] { svr.listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so wait for it.
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  httplib::Server svr;

 private:
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tw::testing
