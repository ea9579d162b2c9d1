#pragma once
// A program's tray icon as a panel sees it on the session bus: the status-notifier item
// of the connection that the program's process owns, and its menu (com.canonical.dbusmenu).

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tw::shell::testing {

struct TrayItem {
  int id = 0;
  std::string label;
  bool enabled = true;
};

class Tray {
 public:
  // The tray of the process `pid`, once it is on the bus; nothing when there is none.
  static std::optional<Tray> of(pid_t pid);
  // How many connections of `pid` export a status-notifier item.
  static int count_of(pid_t pid);

  // The item's string property (e.g. "Title", "XAyatanaLabel", "Id"); nothing on failure.
  std::optional<std::string> property(const std::string& name) const;
  // The menu's top-level entries, in order (separators left out).
  std::vector<TrayItem> items() const;
  // Fires "clicked" on the entry with this label, as a panel does; whether it was sent.
  bool click(const std::string& label) const;

  const std::string& bus_name() const { return bus_name_; }
  const std::string& item_path() const { return item_path_; }

 private:
  std::string bus_name_, item_path_, menu_path_;
};

}  // namespace tw::shell::testing
