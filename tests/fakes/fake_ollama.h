#pragma once
// A stand-in Ollama server on a free port of 127.0.0.1: /api/chat and /api/tags answer as
// told, /api/pull streams scripted chunks. Every request it gets is recorded. Delays end
// early when the server is destroyed, so a test never waits for a stalled handler; a pull
// stream ends when its client has gone.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/local_server.h"
#include "fakes/scoped_env.h"

namespace tw::testing {

class FakeOllama {
 public:
  using ms = std::chrono::milliseconds;

  struct Reply {
    int status = 200;
    std::string body{};
    ms head_delay{0};  // before the status line is sent
    ms body_delay{0};  // after the head, before the body
  };

  struct Chunk {
    std::string bytes;
    ms delay{0};  // before this chunk is sent
  };

  struct PullScript {
    int status = 200;
    std::string error_body{};  // the body of a status other than 200
    std::vector<Chunk> chunks{};
    bool drop = false;  // close the connection instead of ending the body
  };

  struct Request {
    std::string method;
    std::string path;
    std::string content_type;
    std::string body;
  };

  // A successful chat answer whose message carries `content`.
  static Reply chat_content(std::string_view content);
  // A successful /api/tags answer naming `models`.
  static Reply tags(const std::vector<std::string>& models);
  // One NDJSON progress line, line feed included; a count below zero is left out.
  static std::string progress_line(std::string_view status, std::int64_t total = -1, std::int64_t completed = -1);

  FakeOllama();
  ~FakeOllama();
  FakeOllama(const FakeOllama&) = delete;
  FakeOllama& operator=(const FakeOllama&) = delete;

  // "http://127.0.0.1:<port>", without a trailing "/".
  std::string url() const;

  void set_chat(Reply reply);
  void set_tags(Reply reply);
  void set_pull(PullScript script);

  std::vector<Request> requests() const;
  // Pull streams being sent right now.
  int pulls_open() const;

 private:
  static constexpr int kThreads = 32;

  // A pull stream counted as open for the object's lifetime.
  class Open {
   public:
    explicit Open(FakeOllama& fake);
    ~Open();
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

   private:
    FakeOllama& fake_;
  };

  void routes(httplib::Server& svr);
  void record(const httplib::Request& req);
  void answer(const Reply& reply, httplib::Response& res);
  void stream_pull(const PullScript& script, httplib::Response& res);
  // Waits `d`; false when the server is being destroyed.
  bool pause(ms d);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closing_ = false;
  Reply chat_;
  Reply tags_;
  PullScript pull_;
  std::vector<Request> requests_;
  int pulls_open_ = 0;
  LocalServer server_;  // last: destroyed first, while the state above still stands
};

// A port of 127.0.0.1 where no server answers, held for as long as the object lives.
// Refusing: connections are refused at once. Silent: the port listens with a full backlog,
// so a connection attempt waits until the client gives up.
class DeadPort {
 public:
  enum class Kind { Refusing, Silent };
  explicit DeadPort(Kind kind);
  ~DeadPort();
  DeadPort(const DeadPort&) = delete;
  DeadPort& operator=(const DeadPort&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"

 private:
  int fd_ = -1;
  std::vector<int> fillers_;
  int port_ = 0;
};

// For its lifetime, the environment sends every request through a proxy that refuses
// connections, with no exceptions of its own.
class DeadProxy {
 public:
  DeadProxy()
      : port_(DeadPort::Kind::Refusing),
        http_("http_proxy", port_.url()),
        all_("ALL_PROXY", port_.url()),
        no_("no_proxy", std::nullopt),
        no_upper_("NO_PROXY", std::nullopt) {}

 private:
  DeadPort port_;
  ScopedEnv http_, all_, no_, no_upper_;
};

}  // namespace tw::testing
