// SttEngine::transcribe: one utterance through the server's "/inference".

#include <vector>

#include "common/format.h"
#include "common/text.h"
#include "platform/http.h"
#include "stt/engine.h"
#include "stt/wav.h"

namespace tw::stt {

namespace {

std::vector<http::FormPart> inference_form(std::string wav, std::string_view language, std::string_view prompt) {
  std::vector<http::FormPart> parts;
  parts.push_back({"file", std::move(wav), "utterance.wav", "audio/wav"});
  parts.push_back({"temperature", "0.0", std::nullopt, std::nullopt});
  parts.push_back({"response_format", "verbose_json", std::nullopt, std::nullopt});
  parts.push_back({"language", std::string(language), std::nullopt, std::nullopt});
  if (!prompt.empty()) parts.push_back({"prompt", std::string(prompt), std::nullopt, std::nullopt});
  return parts;
}

std::chrono::milliseconds whole_ms(std::chrono::nanoseconds d) {
  return std::chrono::ceil<std::chrono::milliseconds>(d);
}

}  // namespace

Result<Transcript> SttEngine::transcribe(const std::filesystem::path& model, std::span<const float> samples,
                                         std::string_view language, std::string_view prompt) {
  std::lock_guard lock(server_mu_);
  auto port = ensure_server(model);
  if (!port) return fail(port.error());
  return post_inference(*port, samples, language, prompt);
}

// Called with the slot held and a server in it.
Result<Transcript> SttEngine::post_inference(std::uint16_t port, std::span<const float> samples,
                                             std::string_view language, std::string_view prompt) {
  auto wav = encode_wav(samples);
  if (!wav) return fail(wav.error());
  http::Request request;
  request.method = "POST";
  request.url = format("http://127.0.0.1:{}/inference", port);
  request.body = inference_form(std::move(*wav), language, prompt);
  request.total_timeout = whole_ms(options_.request_timeout(samples.size()));

  auto unreachable = [this](const std::string& error) {
    server_.reset();
    return fail(format("sidecar unreachable or timed out: {}", error));
  };
  auto client = http::Client::create();
  if (!client) return unreachable(client.error());
  auto response = client->open(request);
  if (!response) return unreachable(response.error());
  int status = response->status();
  if (status >= 200 && status <= 299) {
    auto body = response->read_all();
    if (!body) return fail(format("bad sidecar response: {}", body.error()));
    return parse_inference_response(text::lossy_utf8(*body));
  }
  std::string body = text::lossy_utf8(response->read_all().value_or(""));
  server_.reset();
  return fail(format("sidecar inference failed ({}): {}", http::status_text(status), body));
}

}  // namespace tw::stt
