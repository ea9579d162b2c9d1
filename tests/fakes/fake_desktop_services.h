#pragma once
// A stand-in for the desktop services: a clipboard holding text, an image, both or nothing;
// a keyboard synthesizer that records every key event and typed string; a settable
// frontmost application and permission reads. Any call can be made to fail, and a hook
// runs before each call (to block or observe it). Thread-safe; the handles it gives share
// its state and must not outlive it.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop_services.h"

namespace tw::testing {

class FakeDesktopServices : public platform::DesktopServices {
 public:
  enum class Op {
    OpenClipboard, OpenSynth, GetText, GetImage, SetText, SetImage, Key, TypeString, Frontmost
  };

  struct KeyEvent {
    platform::SynthKey key;
    platform::KeyDirection direction;
    bool failed;  // the call was made but gave an error
    bool operator==(const KeyEvent&) const = default;
  };

  Result<std::unique_ptr<platform::ClipboardLayer>> open_clipboard() override;
  Result<std::unique_ptr<platform::InputSynth>> open_input_synth() override;
  std::optional<std::string> frontmost_app_id() override;
  platform::PermissionReads read_permissions() override;

  // Setup.
  void set_clipboard(std::optional<std::string> text, std::optional<platform::Image> image = {});
  void set_frontmost(std::optional<std::string> app_id);
  void set_permissions(platform::PermissionReads reads);
  // The `nth` call of `op` (1-based, counted from now on) fails with `error`; `nth` 0 makes
  // every call of `op` fail. A failed write changes nothing.
  void fail_call(Op op, int nth, std::string error);
  void clear_failures();
  // Runs before every call (outside the fake's lock), e.g. to block it.
  void set_hook(std::function<void(Op)> hook);
  // When set, every call made where it gives false is counted in off_main_calls().
  void set_main_thread_check(std::function<bool()> on_main);

  // What happened.
  std::optional<std::string> clipboard_text() const;
  std::optional<platform::Image> clipboard_image() const;
  std::vector<KeyEvent> key_events() const;
  int releases_of(platform::SynthKey key) const;
  std::vector<std::string> typed() const;
  // The clipboard text at each successful click of the paste key while the modifier was
  // held down: what a focused text field would have received.
  std::vector<std::string> pasted() const;
  int calls(Op op) const;
  int open_handles() const;  // clipboards and synthesizers not yet released
  int off_main_calls() const;

  // Used by the handles.
  Result<void> enter(Op op);
  void handle_released();
  void record_key(platform::SynthKey key, platform::KeyDirection dir, bool failed);
  void record_typed(std::string text);
  Result<std::string> read_text();
  Result<platform::Image> read_image();
  void write_text(std::string text);
  void write_image(platform::Image image);

 private:
  mutable std::mutex mu_;
  std::optional<std::string> text_;
  std::optional<platform::Image> image_;
  std::optional<std::string> frontmost_;
  platform::PermissionReads permissions_{true, true, true};
  std::map<Op, int> calls_;
  std::map<std::pair<Op, int>, std::string> failures_;  // (op, call number or 0) → error
  std::function<void(Op)> hook_;
  std::function<bool()> on_main_;
  std::vector<KeyEvent> keys_;
  std::vector<std::string> typed_;
  std::vector<std::string> pasted_;
  bool modifier_down_ = false;
  int open_handles_ = 0;
  int off_main_ = 0;
};

}  // namespace tw::testing
