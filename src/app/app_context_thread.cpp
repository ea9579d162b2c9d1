#include <pthread.h>

#include <exception>
#include <optional>

#include "app/app_context.h"
#include "common/format.h"

namespace tw::app {

namespace {

struct Job {
  const ContextInputs* inputs;
  std::optional<Result<AppContext>> out;
};

void* build_on_thread(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    job->out = build_context(*job->inputs);
  } catch (const std::exception& e) {
    job->out = fail(format("building the application context failed: {}", e.what()));
  } catch (...) {
    job->out = fail("building the application context failed: unknown error");
  }
  return nullptr;
}

}  // namespace

Result<AppContext> build_context_on_thread(const ContextInputs& inputs) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return fail("unable to create thread with 8MiB stack");
  Job job{&inputs, std::nullopt};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kContextStackBytes) == 0 &&
                       pthread_create(&thread, &attr, build_on_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(*job.out);
}

}  // namespace tw::app
