#include "app/second_instance.h"

namespace tw::run {

void on_second_instance(AppHandle& app, const std::vector<std::string>& /*args*/,
                        const std::filesystem::path& /*cwd*/) {
  // A refused post means the application is shutting down: nothing left to show.
  (void)app.post_main([&app] { app.show_hub(); });
}

}  // namespace tw::run
