#include "update/install_release.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sodium.h>

#include "common/format.h"
#include "platform/process.h"

namespace tw::update::testing {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view text, bool executable) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string run_ok(const std::string& program, const std::vector<std::string>& args) {
  auto out = proc::run({.program = program, .args = args}, std::chrono::seconds(30));
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
  if (!out) return {};
  EXPECT_TRUE(out->status.success()) << program << ": " << out->err;
  return out->out;
}

KeyPair make_key_pair(const fs::path& dir, std::string_view name) {
  KeyPair key{dir / format("{}.pub", name), dir / format("{}.key", name)};
  run_ok(TW_MINISIGN, {"-G", "-W", "-p", key.pub.string(), "-s", key.sec.string()});
  return key;
}

std::string sign(const KeyPair& key, const fs::path& file, bool legacy, std::optional<std::string_view> version) {
  const fs::path sig = file.string() + ".minisig";
  fs::remove(sig);
  std::vector<std::string> args{"-S", "-s", key.sec.string(), "-m", file.string(), "-x", sig.string()};
  if (legacy) args.push_back("-l");
  if (version) {
    args.push_back("-t");
    args.push_back(format("timestamp:1765000000\tfile:{}\tversion:{}", file.filename(), *version));
  }
  run_ok(TW_MINISIGN, args);
  return read_file(sig);
}

void make_layout(const fs::path& folder, std::string_view says) {
  write_file(folder / "tavlo-whisper", format("#!/bin/sh\necho {}\n", says), true);
  write_file(folder / "models" / "model.bin", format("weights of {}", says));
}

void pack(const fs::path& folder, const fs::path& package) {
  run_ok("tar", {"-C", folder.string(), "-czf", package.string(), "."});
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st{};
    ::lstat(entry.path().c_str(), &st);
    const std::string kind = entry.is_directory() ? "dir" : entry.is_symlink() ? "link" : "file";
    std::string value = format("{} {:o}", kind, st.st_mode & 07777);
    if (kind == "file") value += " " + read_file(entry.path());
    entries[fs::relative(entry.path(), folder).string()] = value;
  }
  return entries;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string manifest(std::string_view version, std::optional<std::string_view> notes, std::string_view url,
                     std::string_view signature) {
  const std::string notes_json = notes ? format("\"{}\"", *notes) : "null";
  return format(R"({{"version": "{}", "notes": {}, "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {{"linux-x86_64": {{"url": "{}", "signature": "{}"}}}}}})",
                version, notes_json, url, signature);
}

UpdateServer::UpdateServer() { start(); }

UpdateServer::UpdateServer(const fs::path& cert_file, const fs::path& key_file)
    : server_(cert_file.string(), key_file.string()) {
  start();
}

void UpdateServer::start() {
  server_.svr.Get("/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mu_);
    ++requests_;
    const Answer fixed = manifest_;
    lock.unlock();
    answer(fixed, req, res);
    if (!fixed.handler) res.set_content(fixed.body, "application/json");
  });
  server_.svr.Get("/package.tar.gz", [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mu_);
    ++requests_;
    accepts_.push_back(req.get_header_value("Accept"));
    const Answer fixed = package_;
    lock.unlock();
    answer(fixed, req, res);
    if (!fixed.handler) res.set_content(fixed.body, "application/octet-stream");
  });
  server_.start();
}

void UpdateServer::answer(const Answer& fixed, const httplib::Request& req, httplib::Response& res) {
  if (fixed.handler) return fixed.handler(req, res);
  res.status = fixed.status;
}

void UpdateServer::set_manifest_handler(Handler handler) {
  std::lock_guard lock(mu_);
  manifest_.handler = std::move(handler);
}

void UpdateServer::set_package_handler(Handler handler) {
  std::lock_guard lock(mu_);
  package_.handler = std::move(handler);
}

void UpdateServer::set_manifest(std::string body, int status) {
  std::lock_guard lock(mu_);
  manifest_ = {status, std::move(body), {}};
}

void UpdateServer::set_package(std::string bytes, int status) {
  std::lock_guard lock(mu_);
  package_ = {status, std::move(bytes), {}};
}

std::vector<std::string> UpdateServer::package_accepts() const {
  std::lock_guard lock(mu_);
  return accepts_;
}

std::size_t UpdateServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

}  // namespace tw::update::testing
