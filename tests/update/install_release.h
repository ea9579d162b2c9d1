#pragma once
// Releases as the maker makes them, for the updater's tests: key pairs and signatures of
// the real minisign program, packages packed by the real tar, and an update endpoint on
// 127.0.0.1 serving the manifest and the package.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/local_server.h"

namespace tw::update::testing {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view text, bool executable = false);
std::string base64(std::string_view bytes);

// Runs a program to its end (30 s at most); fails the test when it does not succeed.
std::string run_ok(const std::string& program, const std::vector<std::string>& args);

// A minisign key pair without a password, made in `dir`.
struct KeyPair {
  fs::path pub, sec;
  std::string setting() const { return base64(read_file(pub)); }  // the build setting's form
};
KeyPair make_key_pair(const fs::path& dir, std::string_view name);

// minisign -S of `file` (-l: the legacy algorithm over the file itself); the .minisig text.
// The trusted comment names `version` as the release script writes it; without one it
// is minisign's own.
std::string sign(const KeyPair& key, const fs::path& file, bool legacy = false,
                 std::optional<std::string_view> version = "0.2.0");

// A folder that looks like an installed layout: an executable script `tavlo-whisper`
// printing `says`, and a model file.
void make_layout(const fs::path& folder, std::string_view says);

// Packs the contents of `folder` as the release script does (tar -czf, members "./...").
void pack(const fs::path& folder, const fs::path& package);

// Every entry below `folder` with its kind, mode and content, to compare before and after.
std::map<std::string, std::string> snapshot(const fs::path& folder);

// The names in `folder` (not recursive), sorted.
std::vector<std::string> names_in(const fs::path& folder);

std::string manifest(std::string_view version, std::optional<std::string_view> notes, std::string_view url,
                     std::string_view signature);

// The update endpoint: "/latest.json" and "/package.tar.gz" answer what was set last.
class UpdateServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  UpdateServer();
  // Over https with the certificate and key in these PEM files (a TestCa's).
  UpdateServer(const fs::path& cert_file, const fs::path& key_file);
  void set_manifest(std::string body, int status = 200);
  void set_package(std::string bytes, int status = 200);
  // Answers the route with `handler` from now on, instead of the body set last.
  void set_manifest_handler(Handler handler);
  void set_package_handler(Handler handler);
  std::string url(std::string_view path) const { return server_.url(path); }
  // The Accept header of every package request so far.
  std::vector<std::string> package_accepts() const;
  // Requests of either route so far.
  std::size_t requests() const;

 private:
  struct Answer {
    int status = 404;
    std::string body;
    Handler handler;
  };
  void start();
  void answer(const Answer& fixed, const httplib::Request& req, httplib::Response& res);
  mutable std::mutex mu_;
  Answer manifest_, package_;
  std::vector<std::string> accepts_;
  std::size_t requests_ = 0;
  tw::testing::LocalServer server_;
};

}  // namespace tw::update::testing
