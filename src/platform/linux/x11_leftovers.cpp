#include "platform/linux/x11_leftovers.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "common/env.h"
#include "common/format.h"
#include "platform/linux/x11_display.h"

namespace tw::platform::x11 {
namespace fs = std::filesystem;

struct Record {
  long pid = 0;
  std::map<KeyCode, std::set<KeySym>> spares;  // every symbol a keycode was given
  std::optional<std::pair<bool, int>> locks;   // Caps Lock was on, the locked group
  std::set<KeyCode> pressed;

  bool empty() const { return spares.empty() && !locks && pressed.empty(); }
};

struct Leftovers::State {
  fs::path path;
  std::string display;
  Record record;
};

namespace {

fs::path record_path(Display* dpy) {
  std::string display = DisplayString(dpy);
  std::ranges::replace(display, '/', '_');
  auto runtime = env_var("XDG_RUNTIME_DIR");
  if (runtime && !runtime->empty() && (*runtime)[0] == '/' && fs::is_directory(*runtime))
    return fs::path(*runtime) / ("tavlo-whisper-keyboard-" + display);
  return fs::path(g_get_tmp_dir()) / format("tavlo-whisper-keyboard-{}-{}", ::geteuid(), display);
}

std::string serialize(const Record& r) {
  std::ostringstream out;
  out << "pid " << r.pid << "\n";
  for (const auto& [code, syms] : r.spares) {
    out << "spare " << unsigned(code);
    for (KeySym sym : syms) out << " " << sym;
    out << "\n";
  }
  if (r.locks) out << "locks " << int(r.locks->first) << " " << r.locks->second << "\n";
  for (KeyCode code : r.pressed) out << "pressed " << unsigned(code) << "\n";
  return out.str();
}

std::optional<Record> read_record(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  Record r;
  std::string line;
  auto code_of = [](unsigned long v) -> std::optional<KeyCode> {
    if (v < 8 || v > 255) return std::nullopt;
    return static_cast<KeyCode>(v);
  };
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    unsigned long v = 0;
    if (what == "pid") {
      words >> r.pid;
    } else if (what == "spare" && words >> v) {
      auto code = code_of(v);
      if (!code) continue;
      auto& syms = r.spares[*code];
      KeySym sym = 0;
      while (words >> sym) syms.insert(sym);
    } else if (what == "locks") {
      int caps = 0, group = 0;
      if (words >> caps >> group && group >= 0 && group < 4) r.locks = {caps != 0, group};
    } else if (what == "pressed" && words >> v) {
      if (auto code = code_of(v)) r.pressed.insert(*code);
    }
  }
  return r;
}

void remove_record(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Puts the server back from a record. With `check_keyboards` a key pressed for the user is
// only let go while no keyboard of theirs holds it (that needs GDK's error trap).
void undo(Display* dpy, const Record& r, bool check_keyboards) {
  int per_code = 0;
  for (const auto& [code, ours] : r.spares) {
    KeySym* syms = XGetKeyboardMapping(dpy, code, 1, &per_code);
    if (!syms) continue;
    bool any = false, only_ours = true;
    for (int col = 0; col < per_code; ++col) {
      if (syms[col] == NoSymbol) continue;
      any = true;
      only_ours = only_ours && ours.contains(syms[col]);
    }
    if (any && only_ours) {
      std::vector<KeySym> empty(static_cast<std::size_t>(per_code), NoSymbol);
      XChangeKeyboardMapping(dpy, code, per_code, empty.data(), 1);
    }
    XFree(syms);
  }
  if (r.locks) {
    XkbStateRec state{};
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) {
      // Only what is still as we left it: the user may have set the locks since.
      if (r.locks->first && !(state.locked_mods & LockMask)) XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, LockMask);
      if (r.locks->second && state.locked_group == 0)
        XkbLockGroup(dpy, XkbUseCoreKbd, static_cast<unsigned>(r.locks->second));
    }
  }
  if (!r.pressed.empty()) {
    KeySet held;
    if (check_keyboards) held = keys_down_by_source(dpy).keyboards;
    for (KeyCode code : r.pressed)
      if (!held.test(code)) XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  }
  XSync(dpy, False);
}

bool process_alive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

Leftovers& Leftovers::get() {
  static Leftovers instance;
  return instance;
}

Leftovers::~Leftovers() {
  if (!state_) return;
  if (!state_->record.empty()) {
    if (Display* dpy = open_own_display(state_->display.c_str())) {
      undo(dpy, state_->record, false);
      XCloseDisplay(dpy);
    }
  }
  remove_record(state_->path);
  delete state_;
}

Leftovers::State& Leftovers::state(Display* dpy) {
  if (!state_) {
    state_ = new State{record_path(dpy), DisplayString(dpy), {}};
    state_->record.pid = ::getpid();
  }
  return *state_;
}

void Leftovers::write(Display* dpy) {
  state(dpy);
  if (state_->record.empty()) {
    remove_record(state_->path);
    return;
  }
  // Whole or not at all: a half-written record could name a keycode that is not ours.
  fs::path tmp = state_->path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << serialize(state_->record);
    if (!out) return;
  }
  std::error_code ec;
  fs::rename(tmp, state_->path, ec);
}

void Leftovers::spare_rows(Display* dpy, const std::vector<std::pair<KeyCode, std::vector<KeySym>>>& rows) {
  auto& spares = state(dpy).record.spares;
  for (const auto& [code, row] : rows)
    for (KeySym sym : row)
      if (sym != NoSymbol) spares[code].insert(sym);
  write(dpy);
}

void Leftovers::spares_cleared(Display* dpy) {
  if (!state_ || state_->record.spares.empty()) return;
  state_->record.spares.clear();
  write(dpy);
}

void Leftovers::locks_taken_off(Display* dpy, bool caps_locked, int locked_group) {
  state(dpy).record.locks = {caps_locked, locked_group};
  write(dpy);
}

void Leftovers::locks_put_back(Display* dpy) {
  if (!state_ || !state_->record.locks) return;
  state_->record.locks.reset();
  write(dpy);
}

void Leftovers::pressed_for_user(Display* dpy, KeyCode code) {
  state(dpy).record.pressed.insert(code);
  write(dpy);
}

void Leftovers::let_go_for_user(Display* dpy, KeyCode code) {
  if (!state_ || !state_->record.pressed.erase(code)) return;
  write(dpy);
}

void repair_leftovers(Display* dpy) {
  fs::path path = record_path(dpy);
  auto record = read_record(path);
  if (!record) return;
  if (record->pid == ::getpid() || process_alive(record->pid)) return;
  undo(dpy, *record, true);
  remove_record(path);
}

}  // namespace tw::platform::x11
