#pragma once
// A cpp-httplib server on a free port of 127.0.0.1, served on its own thread for as long as
// the object lives; plain http, or https with a certificate from a TestCa.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tw::testing {

class LocalServer {
  // First, as `svr` refers to it.
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;

 public:
  // Register handlers on `svr`, then call start().
  LocalServer() : LocalServer(std::make_unique<httplib::Server>(), "http") {}
  // Over https with the certificate and key in these PEM files (a TestCa's).
  LocalServer(const std::string& cert_file, const std::string& key_file)
      : LocalServer(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str()), "https") {}
  // `routes` registers the handlers before the server starts accepting.
  explicit LocalServer(const std::function<void(httplib::Server&)>& routes) : LocalServer() {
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
    if (!svr.is_valid()) throw std::runtime_error("local test server has no usable certificate");
    port_ = svr.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("local test server cannot bind");
    thread_ = std::thread([this] { svr.listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so wait for it.
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::string url(std::string_view path) const { return url_for("127.0.0.1", path); }
  std::string url_for(std::string_view host, std::string_view path) const {
    return scheme_ + "://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
  }

  httplib::Server& svr;

 private:
  LocalServer(std::unique_ptr<httplib::Server> server, std::string scheme)
      : server_(std::move(server)), scheme_(std::move(scheme)), svr(*server_) {}
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tw::testing
