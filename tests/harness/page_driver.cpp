#include "harness/page_driver.h"

#include <future>
#include <memory>
#include <thread>

#include "common/format.h"
#include "fakes/wait_limit.h"
#include "platform/gtk_hooks.h"

namespace tw::harness {

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A promise shared with the main-thread job, so a late answer has somewhere to go.
template <typename T>
Result<T> wait_shared(const std::shared_ptr<std::promise<Result<T>>>& promise, std::chrono::milliseconds limit) {
  auto future = promise->get_future();
  if (future.wait_for(limit) != std::future_status::ready) return fail("the main thread did not answer in time");
  return future.get();
}

}  // namespace

Result<json> PageDriver::eval(std::string_view label, std::string script) {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto posted = desktop_.post_main([this, label = std::string(label), script = std::move(script), promise] {
    platform::testing::run_script(desktop_, label, script,
                                  [promise](Result<std::string> value) { promise->set_value(std::move(value)); });
  });
  if (!posted) return fail(posted.error());
  auto text = wait_shared(promise, tw::testing::kWaitLimit);
  if (!text) return fail(text.error());
  json value = json::parse(*text, nullptr, false);
  if (value.is_discarded()) return fail(format("the page's value is not JSON: {}", *text));
  return value;
}

bool PageDriver::wait_true(std::string_view label, const std::string& script, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  do {
    if (auto value = eval(label, script); value && *value == true) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

Result<json> PageDriver::phase(std::string_view name) {
  const std::string quoted = json(name).dump();
  auto started = eval("harness", format("!!window.twHarness && window.twHarness.start({})", quoted));
  if (!started) return fail(started.error());
  if (*started != true) return fail(format("the page did not start phase {}", quoted));
  const auto until = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < until) {
    auto report = eval("harness", format("window.twHarness.report({})", quoted));
    if (!report) return fail(report.error());
    if (report->is_string()) return json::parse(report->get<std::string>());
    std::this_thread::sleep_for(50ms);
  }
  return fail(format("phase {} did not end", quoted));
}

Result<void> PageDriver::on_main(std::function<Result<void>()> job) {
  auto promise = std::make_shared<std::promise<Result<bool>>>();
  auto posted = desktop_.post_main([job = std::move(job), promise] {
    auto done = job();
    promise->set_value(done ? Result<bool>(true) : Result<bool>(fail(done.error())));
  });
  if (!posted) return posted;
  auto done = wait_shared(promise, tw::testing::kWaitLimit);
  if (!done) return fail(done.error());
  return {};
}

}  // namespace tw::harness
