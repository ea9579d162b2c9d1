#include "stt/engine.h"

#include <system_error>
#include <thread>

#include "common/diag.h"
#include "common/format.h"
#include "hardware/hardware.h"
#include "platform/http.h"
#include "rt/runtime.h"
#include "stt/binary.h"
#include "stt/owner.h"

namespace tw::stt {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Server::Server(fs::path model_path, proc::Child process, std::uint16_t listen_port)
    : model(std::move(model_path)), child(std::move(process)), port(listen_port) {}

Server::~Server() { child.kill_and_wait(); }

bool same_path(const fs::path& a, const fs::path& b) {
  auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    bool first = true;
    for (const auto& part : p) {
      bool skip = part.empty() || (part == "." && !first);
      if (!skip) out.push_back(part);
      first = false;
    }
    return out;
  };
  return parts(a) == parts(b);
}

SttEngine::SttEngine(EngineOptions options) : options_(std::move(options)) {
  if (!options_.tier) options_.tier = [] { return hardware::detect().tier; };
  if (!options_.request_timeout) options_.request_timeout = inference_timeout;
  if (options_.vk_index == nullptr) options_.vk_index = &VK_DISCRETE_INDEX;
  if (!options_.pick_port) options_.pick_port = free_port;
}

SttEngine::~SttEngine() {
  std::lock_guard lock(server_mu_);
  server_.reset();
}

Result<fs::path> SttEngine::choose_binary() {
  std::lock_guard lock(binary_mu_);
  if (binary_) return *binary_;
  std::optional<fs::path> chosen;
  if (options_.tier() == "nvidia") {
    if (auto vk = resolve_named_binary("whisper-server-vk")) chosen = *vk;
  }
  if (!chosen) {
    auto plain = resolve_named_binary("whisper-server");
    if (!plain) return fail(plain.error());
    chosen = *plain;
  }
  binary_ = chosen;
  return *binary_;
}

// The value of GGML_VK_VISIBLE_DEVICES for a start of `exe`, probed once per run.
std::optional<std::string> SttEngine::vk_visible_devices(const fs::path& exe, const fs::path& model) {
  if (!exe.stem().string().starts_with("whisper-server-vk")) return std::nullopt;
  std::optional<std::uint32_t> index;
  if (auto stored = options_.vk_index->get()) {
    index = *stored;
  } else {
    ProbeTiming timing = options_.probe;
    auto probe = rt::spawn_blocking([exe, model, timing] { return probe_discrete_vk_index(exe, model, timing); });
    auto result = probe.join();
    index = result ? *result : std::nullopt;
    options_.vk_index->set(index);
  }
  if (!index) return std::nullopt;
  return std::to_string(*index);
}

// Another local user can bind the chosen port between its choice and our child's bind, and
// would then receive the audio and choose the text; a few fresh ports get past that.
constexpr int kPortAttempts = 3;

Result<Server> SttEngine::start_server(const fs::path& model) {
  std::error_code ec;
  if (!fs::is_regular_file(model, ec)) return fail(format("model file missing: {}", model));
  auto exe = choose_binary();
  if (!exe) return fail(exe.error());
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    auto started = start_once(*exe, model);
    if (started || !started.error().empty()) return started;
  }
  return fail(format("the speech server's port was taken by another process {} times in a row", kPortAttempts));
}

// One start on a fresh port; an empty error text when another process held the port.
Result<Server> SttEngine::start_once(const fs::path& exe, const fs::path& model) {
  auto port = options_.pick_port();
  if (!port) return fail(port.error());

  proc::Command cmd;
  cmd.program = exe.string();
  cmd.args = {"-m", model.string(), "--host", "127.0.0.1", "--port", std::to_string(*port)};
  cmd.in = cmd.out = cmd.err = proc::Stdio::Null;
  mark_owner(cmd);
  if (auto devices = vk_visible_devices(exe, model)) cmd.env.emplace_back("GGML_VK_VISIBLE_DEVICES", *devices);

  auto child = proc::spawn(cmd);
  if (!child) {
    // The process layer prefixes the program; the message names it once.
    std::string err = child.error();
    if (std::string prefix = cmd.program + ": "; err.starts_with(prefix)) err.erase(0, prefix.size());
    return fail(format("cannot spawn {}: {}", exe, err));
  }
  Server server(model, std::move(*child), *port);
  auto ready = wait_until_ready(server);
  if (!ready) return fail(ready.error());
  if (*ready == Readiness::PortTaken) {
    diag(format("speech server port {} is held by another process; starting on another port", server.port));
    return fail(std::string());
  }
  return server;
}

// Ready once an answer comes from a socket of our own child; an answer from anyone else,
// or our child ending while someone else holds its port, means the port was taken.
Result<SttEngine::Readiness> SttEngine::wait_until_ready(Server& server) {
  auto client = http::Client::create();
  if (!client) return fail(client.error());
  auto deadline = Clock::now() + options_.ready_deadline;
  http::Request request;
  request.url = format("http://127.0.0.1:{}/", server.port);
  request.total_timeout = options_.ready_request_timeout;
  const pid_t pid = server.child.pid();
  for (;;) {
    auto status = server.child.try_wait();
    if (status && *status) {
      if (port_holder(server.port, pid) == PortHolder::Other) return Readiness::PortTaken;
      return fail(format("whisper-server exited during startup: {}", (*status)->to_string()));
    }
    if (client->open(request)) {
      if (port_holder(server.port, pid) == PortHolder::Process) return Readiness::Ready;
      return Readiness::PortTaken;
    }
    if (Clock::now() >= deadline) return fail("whisper-server did not become ready in time");
    std::this_thread::sleep_for(options_.ready_interval);
  }
}

Result<void> SttEngine::prewarm(const fs::path& model) {
  std::lock_guard lock(server_mu_);
  if (server_) return {};
  auto server = start_server(model);
  if (!server) return fail(server.error());
  server_.emplace(std::move(*server));
  return {};
}

// The reuse rule, under the slot.
Result<std::uint16_t> SttEngine::ensure_server(const fs::path& model) {
  if (server_ && same_path(server_->model, model)) {
    auto status = server_->child.try_wait();
    if (status && !*status) return server_->port;
  }
  server_.reset();
  auto server = start_server(model);
  if (!server) return fail(server.error());
  server_.emplace(std::move(*server));
  return server_->port;
}

bool SttEngine::try_ready() {
  std::unique_lock lock(server_mu_, std::try_to_lock);
  return lock.owns_lock() && server_.has_value();
}

void SttEngine::shutdown_if_free() {
  std::unique_lock lock(server_mu_, std::try_to_lock);
  if (lock.owns_lock()) server_.reset();
}

std::optional<pid_t> SttEngine::server_pid() {
  std::lock_guard lock(server_mu_);
  if (!server_) return std::nullopt;
  return server_->child.pid();
}

std::optional<std::uint16_t> SttEngine::server_port() {
  std::lock_guard lock(server_mu_);
  if (!server_) return std::nullopt;
  return server_->port;
}

std::optional<fs::path> SttEngine::chosen_binary() {
  std::lock_guard lock(binary_mu_);
  return binary_;
}

}  // namespace tw::stt
