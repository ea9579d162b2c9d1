#pragma once
// What a user of the test desktop sees of a program's windows, read from the X server:
// windows by process id and title, whether they are mapped, where they stand, their
// input shape; and the window manager's close request.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace tw::shell::testing {

struct XRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// One at a time: it turns X errors on its own connection into "no such window".
class XProbe {
 public:
  XProbe();
  ~XProbe();
  XProbe(const XProbe&) = delete;
  bool ok() const { return display_ != nullptr; }

  // Every window of the tree whose _NET_WM_PID is `pid` (mapped or not).
  std::vector<unsigned long> windows_of(pid_t pid);
  // The one of them with this title (_NET_WM_NAME, else WM_NAME), embedded windows (a
  // status-icon fallback of the tray library) left out.
  std::optional<unsigned long> find(pid_t pid, const std::string& title);

  std::string title(unsigned long w);
  // WM_CLASS as "<instance>/<class>".
  std::string wm_class(unsigned long w);
  bool viewable(unsigned long w);
  // Position in root coordinates and size of the window itself.
  XRect geometry(unsigned long w);
  XRect screen();
  // The window's input shape; one rectangle over the whole window when it has none set.
  std::vector<XRect> input_rects(unsigned long w);
  // The top-level window (a child of the root) that takes pointer input at that point.
  unsigned long toplevel_at(int x, int y);
  // The top-level ancestor (child of the root) of `w`.
  unsigned long toplevel_of(unsigned long w);
  // _NET_ACTIVE_WINDOW of the root.
  unsigned long active_window();
  // Asks the window manager to close `w`, as its close button does (_NET_CLOSE_WINDOW).
  void request_close(unsigned long w);

 private:
  void collect(unsigned long w, pid_t pid, std::vector<unsigned long>& out);
  struct Property {
    unsigned long type = 0;  // 0: the window has no such property
    int format = 0;
    unsigned long items = 0;
    std::string data;
  };
  Property property(unsigned long w, const char* name, long length);
  std::optional<unsigned long> cardinal(unsigned long w, const char* name);
  std::string text_property(unsigned long w, const char* name);

  ::_XDisplay* display_ = nullptr;
};

}  // namespace tw::shell::testing
