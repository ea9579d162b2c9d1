#include "cleanup/ollama.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "cleanup/cleanup.h"
#include "cleanup/prompts.h"
#include "common/diag.h"
#include "common/format.h"
#include "common/text.h"
#include "platform/http.h"

namespace tw::cleanup {

namespace {

// Keys in the order of the request record: model, messages, stream, options.
std::string chat_request_body(const std::string& model, std::string system, std::string_view transcript) {
  nlohmann::ordered_json body;
  body["model"] = model;
  body["messages"] = nlohmann::ordered_json::array({
      {{"role", "system"}, {"content", std::move(system)}},
      {{"role", "user"}, {"content", std::string(transcript)}},
  });
  body["stream"] = false;
  body["options"] = {{"temperature", 0.2}};
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// `message.content` of the answer, or nothing when the answer is not a chat reply.
std::optional<std::string> reply_content(const std::string& body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto message = json.find("message");
  if (message == json.end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

// A limit of zero is reached before anything could be sent.
std::optional<std::chrono::milliseconds> exchange_limit(std::uint64_t timeout_ms) {
  if (timeout_ms == 0) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(timeout_ms, kMax)));
}

// The answer's body, or nothing; reports an unsuccessful status.
std::optional<std::string> exchange(const std::string& url, std::string body, std::chrono::milliseconds limit) {
  auto client = http::Client::create();
  if (!client) return std::nullopt;
  http::Request request{
      .method = "POST", .url = url, .body = http::JsonBody{std::move(body)}, .total_timeout = limit};
  auto response = client->open(request);
  if (!response) return std::nullopt;
  int status = response->status();
  if (status < 200 || status > 299) {
    diag(format("ollama returned {}; using fallback", http::status_text(status)));
    return std::nullopt;
  }
  auto text = response->read_all();
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::string ollama_endpoint(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string url(base);
  url.append(path);
  return url;
}

std::optional<std::string> try_ollama(const config::Config& settings, std::string_view transcript) {
  const auto& cfg = settings.cleanup;
  auto task = task_text(cfg.intensity);
  if (!task) return std::nullopt;
  auto limit = exchange_limit(cfg.timeout_ms);
  if (!limit) return std::nullopt;
  auto body = chat_request_body(cfg.ollama_model, system_prompt(*task), transcript);
  auto answer = exchange(ollama_endpoint(cfg.ollama_url, "/api/chat"), std::move(body), *limit);
  if (!answer) return std::nullopt;
  auto content = reply_content(*answer);
  if (!content) return std::nullopt;
  std::string cleaned(text::trim_unicode(*content));
  if (auto verdict = validate_output(transcript, cleaned); !verdict) {
    diag(format("ollama output rejected ({}); using fallback", verdict.error()));
    return std::nullopt;
  }
  return cleaned;
}

}  // namespace tw::cleanup
