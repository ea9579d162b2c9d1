#pragma once
// Launch at login: a per-user entry that starts the running executable, with no extra
// arguments, when the user logs in. On Linux an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/tavlo-whisper.desktop" ($HOME/.config when unset).

#include <memory>

#include "common/result.h"

namespace tw {

class Autostart {
 public:
  virtual ~Autostart() = default;

  // Writes (or rewrites) the entry for the running executable, atomically. Fails with a
  // displayable text (no config folder, folder not writable, path not representable).
  // Any thread.
  virtual Result<void> enable() = 0;

  // Removes the entry; an absent entry is success. Any thread.
  virtual Result<void> disable() = 0;

  // Whether the entry exists. Fails only when that cannot be told. Any thread.
  virtual Result<bool> is_enabled() = 0;
};

// The XDG backend. The folders are looked up afresh on every call.
std::unique_ptr<Autostart> make_xdg_autostart();

}  // namespace tw
