#include "platform/gtk_hooks.h"

#include "platform/linux/gtk_desktop.h"
#include "platform/linux/gtk_pages.h"

namespace tw::platform::testing {

void run_script(Desktop& desktop, std::string_view label, std::string script,
                std::function<void(Result<std::string>)> done) {
  gtk::PageView* page = gtk::page_of(desktop, label);
  if (!page) {
    done(Failure("no window " + std::string(label)));
    return;
  }
  page->run_script(script, std::move(done));
}

Result<void> load_foreign_uri(Desktop& desktop, std::string_view label, std::string uri) {
  gtk::PageView* page = gtk::page_of(desktop, label);
  if (!page) return Failure("no window " + std::string(label));
  page->load_foreign(uri);
  return {};
}

}  // namespace tw::platform::testing
