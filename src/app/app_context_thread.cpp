#include <pthread.h>

#include <exception>
#include <optional>

#include "app/app_context.h"
#include "common/format.h"

namespace tw::app {

namespace {

struct Job {
  const std::function<void()>* body;
  std::exception_ptr thrown;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    (*job->body)();
  } catch (...) {
    job->thrown = std::current_exception();
  }
  return nullptr;
}

}  // namespace

Result<void> run_on_large_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return fail("unable to create thread with 8MiB stack");
  Job job{&body, nullptr};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kContextStackBytes) == 0 &&
                       pthread_create(&thread, &attr, run_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (job.thrown) std::rethrow_exception(job.thrown);
  return {};
}

Result<AppContext> build_context_on_thread(const ContextInputs& inputs) {
  std::optional<AppContext> built;
  try {
    if (auto ran = run_on_large_stack([&] { built = build_context(inputs); }); !ran) return fail(ran.error());
  } catch (const std::exception& e) {
    return fail(format("building the application context failed: {}", e.what()));
  } catch (...) {
    return fail("building the application context failed: unknown error");
  }
  return std::move(*built);
}

}  // namespace tw::app
