#pragma once
// The clipboard and keystroke abstractions the injection jobs use, and their one real
// implementation over the platform layers. Each job opens its own handles and releases
// them before it replies.
//
// Threads: main thread only, inside a posted job.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/desktop_services.h"

namespace tw::inject {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Any failure, the absence of text included, gives none.
  virtual std::optional<std::string> get_text() = 0;
  // An owned copy; any failure, the absence of an image included, gives none.
  virtual std::optional<platform::Image> get_image() = 0;
  virtual Result<void> set_text(std::string_view text) = 0;  // "clipboard write failed: …"
  virtual Result<void> set_image(const platform::Image& image) = 0;  // "clipboard image restore failed: …"
  // The PRIMARY selection, for a paste that reads it (terminals on X11); see ClipboardLayer.
  virtual bool paste_reads_primary() { return false; }
  virtual std::optional<std::string> get_primary_text() { return std::nullopt; }
  virtual Result<void> set_primary_text(std::string_view) { return fail("clipboard write failed: there is no primary selection"); }
};

class KeySynth {
 public:
  virtual ~KeySynth() = default;
  // The paste keystroke; "paste chord failed: …". The modifier is never left pressed by
  // a failed click.
  virtual Result<void> paste_chord() = 0;
  virtual Result<void> type_text(std::string_view text) = 0;  // "type injection failed: …"
};

class SystemClipboard : public Clipboard {
 public:
  // "clipboard unavailable: …" when the layer cannot be opened.
  static Result<SystemClipboard> open(platform::DesktopServices& desktop);

  std::optional<std::string> get_text() override;
  std::optional<platform::Image> get_image() override;
  Result<void> set_text(std::string_view text) override;
  Result<void> set_image(const platform::Image& image) override;
  bool paste_reads_primary() override { return layer_->paste_reads_primary(); }
  std::optional<std::string> get_primary_text() override;
  Result<void> set_primary_text(std::string_view text) override;

 private:
  explicit SystemClipboard(std::unique_ptr<platform::ClipboardLayer> layer) : layer_(std::move(layer)) {}
  std::unique_ptr<platform::ClipboardLayer> layer_;
};

class SystemKeySynth : public KeySynth {
 public:
  // "cannot initialize input synthesis (missing Accessibility permission?): …".
  static Result<SystemKeySynth> open(platform::DesktopServices& desktop);

  Result<void> paste_chord() override;
  Result<void> type_text(std::string_view text) override;

 private:
  explicit SystemKeySynth(std::unique_ptr<platform::InputSynth> synth) : synth_(std::move(synth)) {}
  std::unique_ptr<platform::InputSynth> synth_;
};

}  // namespace tw::inject
