#pragma once
// HTTP client (libcurl backend). Blocking calls; a Client may be used by one thread at a
// time, and separate Clients are independent. TLS certificates are always verified. A
// redirect is followed to http or https, but from an https address only to https; one to
// elsewhere fails with "Unsupported protocol: the server redirected to an address that is
// not https".
// Proxies: requests to 127.0.0.1, localhost and ::1 always go direct; every other host uses
// the proxy that the environment names (http_proxy, https_proxy, all_proxy), except the
// hosts in its no_proxy list.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"

namespace tw::http {

// "Not Found" for 404; "<unknown status code>" for a code without a standard phrase.
std::string_view reason_phrase(int status);
// The status as the system's messages show it: "404 Not Found".
std::string status_text(int status);

struct ClientOptions {
  // Zero durations mean "no limit of our own" (libcurl's connect default still applies).
  std::chrono::milliseconds connect_timeout{0};
  // Fails a transfer during which no byte arrives for this long: the wait for the response
  // head and every wait for the next piece of the body. Whole seconds.
  std::chrono::milliseconds idle_timeout{0};
  bool follow_redirects = true;
  long max_redirects = 10;
  // A PEM file of the only certificate authorities trusted for https; empty: the system's.
  // Tests name their own authority here; the program never sets it.
  std::string ca_file{};
};

struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name{};
  std::optional<std::string> content_type{};
};

struct JsonBody {
  std::string text;  // sent with Content-Type: application/json
};

using Body = std::variant<std::monostate, JsonBody, std::vector<FormPart>>;

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers{};
  Body body{};
  // Limit on the whole exchange, head and body; zero means none.
  std::chrono::milliseconds total_timeout{0};
};

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers{};  // of the final response
  std::string body{};
};

// A response whose head has arrived and whose body is read piece by piece. It may outlive
// its Client; a new request on the same Client ends it (its next_chunk then fails).
class ResponseStream {
 public:
  struct Impl;
  explicit ResponseStream(std::unique_ptr<Impl> impl);
  ResponseStream(ResponseStream&&) noexcept;
  ResponseStream& operator=(ResponseStream&&) noexcept;
  ~ResponseStream();  // abandons the rest of the body

  int status() const;
  const std::vector<std::pair<std::string, std::string>>& headers() const;

  // The next piece of the body as it arrives; nothing at its end; the client's error text
  // when the transfer fails (timeouts, a reset connection, a truncated body).
  Result<std::optional<std::string>> next_chunk();

  // The rest of the body as one text.
  Result<std::string> read_all();

 private:
  std::unique_ptr<Impl> impl_;
};

class Client {
 public:
  // Fails with libcurl's text when a handle cannot be made.
  static Result<Client> create(ClientOptions options = {});

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Sends the request and returns once the final response's head has arrived (redirects
  // followed). Fails with the client's error text when no response arrives.
  Result<ResponseStream> open(const Request& request);

  // open() followed by read_all().
  Result<Response> send(const Request& request);

 private:
  struct State;
  explicit Client(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

}  // namespace tw::http
