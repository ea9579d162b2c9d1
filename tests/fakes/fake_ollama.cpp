#include "fakes/fake_ollama.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace tw::testing {

FakeOllama::Reply FakeOllama::chat_content(std::string_view content) {
  nlohmann::json body = {{"model", "llama3.2:3b"},
                         {"message", {{"role", "assistant"}, {"content", std::string(content)}}},
                         {"done", true}};
  return Reply{.body = body.dump()};
}

FakeOllama::Reply FakeOllama::tags(const std::vector<std::string>& models) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& name : models) list.push_back({{"name", name}, {"size", 1234}});
  return Reply{.body = nlohmann::json{{"models", list}}.dump()};
}

std::string FakeOllama::progress_line(std::string_view status, std::int64_t total, std::int64_t completed) {
  nlohmann::ordered_json line = {{"status", std::string(status)}};
  if (total >= 0) line["total"] = total;
  if (completed >= 0) line["completed"] = completed;
  return line.dump() + "\n";
}

FakeOllama::FakeOllama() {
  // Each held pull takes a thread of the server for as long as it streams; like Ollama,
  // the fake still answers its other requests meanwhile.
  server_.svr.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  routes(server_.svr);
  server_.start();
}

FakeOllama::~FakeOllama() {
  {
    std::lock_guard lk(mu_);
    closing_ = true;
  }
  cv_.notify_all();
}

std::string FakeOllama::url() const {
  std::string u = server_.url("/");
  u.pop_back();
  return u;
}

void FakeOllama::set_chat(Reply reply) {
  std::lock_guard lk(mu_);
  chat_ = std::move(reply);
}

void FakeOllama::set_tags(Reply reply) {
  std::lock_guard lk(mu_);
  tags_ = std::move(reply);
}

void FakeOllama::set_pull(PullScript script) {
  std::lock_guard lk(mu_);
  pull_ = std::move(script);
}

std::vector<FakeOllama::Request> FakeOllama::requests() const {
  std::lock_guard lk(mu_);
  return requests_;
}

int FakeOllama::pulls_open() const {
  std::lock_guard lk(mu_);
  return pulls_open_;
}

void FakeOllama::routes(httplib::Server& svr) {
  auto copy = [this](const auto& member) {
    std::lock_guard lk(mu_);
    return member;
  };
  svr.Post("/api/chat", [this, copy](const httplib::Request& req, httplib::Response& res) {
    record(req);
    answer(copy(chat_), res);
  });
  svr.Get("/api/tags", [this, copy](const httplib::Request& req, httplib::Response& res) {
    record(req);
    answer(copy(tags_), res);
  });
  svr.Post("/api/pull", [this, copy](const httplib::Request& req, httplib::Response& res) {
    record(req);
    stream_pull(copy(pull_), res);
  });
}

void FakeOllama::record(const httplib::Request& req) {
  std::lock_guard lk(mu_);
  requests_.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.body});
}

void FakeOllama::answer(const Reply& reply, httplib::Response& res) {
  if (!pause(reply.head_delay)) return;
  res.status = reply.status;
  if (reply.body_delay.count() == 0) {
    res.set_content(reply.body, "application/json");
    return;
  }
  res.set_chunked_content_provider("application/json", [this, reply](std::size_t, httplib::DataSink& sink) {
    if (!pause(reply.body_delay)) return false;
    sink.write(reply.body.data(), reply.body.size());
    sink.done();
    return true;
  });
}

void FakeOllama::stream_pull(const PullScript& script, httplib::Response& res) {
  res.status = script.status;
  if (script.status != 200) {
    res.set_content(script.error_body, "application/json");
    return;
  }
  res.set_chunked_content_provider("application/x-ndjson", [this, script](std::size_t, httplib::DataSink& sink) {
    Open open(*this);
    for (const auto& chunk : script.chunks) {
      // Failing the provider makes the server close the connection mid-body.
      if (!pause(chunk.delay) || !sink.write(chunk.bytes.data(), chunk.bytes.size())) return false;
    }
    if (script.drop) return false;
    sink.done();
    return true;
  });
}

FakeOllama::Open::Open(FakeOllama& fake) : fake_(fake) {
  std::lock_guard lk(fake_.mu_);
  ++fake_.pulls_open_;
}

FakeOllama::Open::~Open() {
  std::lock_guard lk(fake_.mu_);
  --fake_.pulls_open_;
}

bool FakeOllama::pause(ms d) {
  std::unique_lock lk(mu_);
  if (d.count() > 0) cv_.wait_for(lk, d, [this] { return closing_; });
  return !closing_;
}

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

}  // namespace

DeadPort::DeadPort(Kind kind) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot reserve a port");
  port_ = ntohs(addr.sin_port);
  // A bound socket that does not listen refuses connections and keeps the port taken.
  if (kind == Kind::Refusing) return;
  if (::listen(fd_, 0) != 0) throw std::runtime_error("cannot listen on the reserved port");
  // Linux queues one unaccepted connection at backlog 0 and then drops further SYNs.
  for (int i = 0; i < 2; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in to = loopback(port_);
    ::connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
    fillers_.push_back(c);
  }
}

DeadPort::~DeadPort() {
  for (int c : fillers_) ::close(c);
  if (fd_ >= 0) ::close(fd_);
}

std::string DeadPort::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace tw::testing
