#include "app/second_instance.h"

namespace tw::run {

void on_second_instance(AppHandle& app, const std::vector<std::string>& /*args*/,
                        const std::filesystem::path& /*cwd*/) {
  // Posts itself to the main thread, and waits for the desktop when this instance is still
  // starting; refused once the application is shutting down.
  app.show_hub();
}

}  // namespace tw::run
