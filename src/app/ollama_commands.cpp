#include "app/ollama_commands.h"

#include <mutex>
#include <optional>
#include <string>

#include "cleanup/ollama.h"
#include "cleanup/pull.h"
#include "app/args.h"
#include "common/format.h"
#include "common/text.h"
#include "platform/http.h"

namespace tw::app {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::chrono::milliseconds kStatusLimit{2'000};

std::string endpoint(config::ConfigState& config, std::string_view path) {
  std::string base;
  {
    std::lock_guard lk(config.mu);
    base = config.config.cleanup.ollama_url;
  }
  return cleanup::ollama_endpoint(base, path);
}

bool success_status(int status) { return status >= 200 && status <= 299; }

ordered_json status_result(ordered_json models, bool reachable) {
  ordered_json out;
  out["models"] = std::move(models);
  out["reachable"] = reachable;
  return out;
}

// The `name` of every element of `models` that is an object with a string `name`. (find()
// gives end() on a value that is not an object.)
ordered_json model_names(const json& tags) {
  ordered_json names = ordered_json::array();
  auto models = tags.find("models");
  if (models == tags.end() || !models->is_array()) return names;
  for (const auto& m : *models) {
    auto name = m.find("name");
    if (name != m.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

Result<json> decode(const std::string& body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return fail(format("error decoding response body: {}", e.what()));
  }
}

Result<std::string> model_arg(const json& args) {
  return string_arg(args, "pull_ollama_model", "model");
}

// The pull stream's bytes, handed out line by line. A line is read as UTF-8 only once it
// is whole, so a character split between two chunks survives.
class LineBuffer {
 public:
  void append(std::string_view bytes) { pending_.append(bytes); }
  std::optional<std::string> next() {
    auto lf = pending_.find('\n');
    if (lf == std::string::npos) return std::nullopt;
    std::string line = text::lossy_utf8(std::string_view(pending_).substr(0, lf));
    pending_.erase(0, lf + 1);
    return line;
  }

 private:
  std::string pending_;
};

// One line of the stream: a failure stops the pull; progress is relayed.
Result<void> handle_line(AppHandle& app, const std::string& model, std::string_view line, bool& success) {
  line = text::trim_unicode(line);
  if (line.empty()) return {};
  auto parsed = json::parse(line, nullptr, false);
  auto error = parsed.find("error");
  if (error != parsed.end() && error->is_string()) return fail(format("Ollama: {}", error->get<std::string>()));
  auto progress = cleanup::parse_pull_line(line);
  if (!progress) return {};
  success = success || progress->done;
  (void)app.emit("ollama:pull", json{{"model", model}, {"progress", cleanup::to_json(*progress)}});
  return {};
}

CommandResult relay_progress(AppHandle& app, const std::string& model, http::ResponseStream& stream) {
  LineBuffer lines;
  bool success = false;
  for (;;) {
    auto chunk = stream.next_chunk();
    if (!chunk) return fail(format("Ollama pull stream broke: {}", chunk.error()));
    if (!*chunk) break;
    lines.append(**chunk);
    while (auto line = lines.next())
      if (auto r = handle_line(app, model, *line, success); !r) return fail(r.error());
  }
  // Text after the last line feed is not a line and is dropped unread.
  if (!success) return fail("Ollama pull ended without success");
  return ordered_json(nullptr);
}

}  // namespace

CommandResult get_ollama_status(config::ConfigState& config) {
  std::string url = endpoint(config, "/api/tags");
  auto client = http::Client::create();
  if (!client) return status_result(ordered_json::array(), false);
  auto response = client->open({.method = "GET", .url = url, .total_timeout = kStatusLimit});
  if (!response || !success_status(response->status())) return status_result(ordered_json::array(), false);
  auto body = response->read_all();
  if (!body) return fail(body.error());
  auto tags = decode(*body);
  if (!tags) return fail(tags.error());
  return status_result(model_names(*tags), true);
}

CommandResult pull_ollama_model(AppHandle& app, const json& args, PullLimits limits) {
  auto model = model_arg(args);
  if (!model) return fail(model.error());
  std::string url = endpoint(*app.states().config, "/api/pull");
  auto client = http::Client::create({.connect_timeout = limits.connect, .idle_timeout = limits.idle});
  if (!client) return fail(client.error());
  // nlohmann::json sorts keys: name, stream.
  json body = {{"name", *model}, {"stream", true}};
  http::Request request{.method = "POST", .url = url,
                        .body = http::JsonBody{body.dump(-1, ' ', false, json::error_handler_t::replace)}};
  auto response = client->open(request);
  if (!response) return fail(format("cannot reach Ollama: {}", response.error()));
  if (!success_status(response->status()))
    return fail(format("Ollama pull failed: {}", http::status_text(response->status())));
  return relay_progress(app, *model, *response);
}

}  // namespace tw::app
