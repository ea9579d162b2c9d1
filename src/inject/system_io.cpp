#include "inject/system_io.h"

#include "common/diag.h"
#include "inject/main_thread.h"

namespace tw::inject {

using platform::KeyDirection;
using platform::SynthKey;

Result<SystemClipboard> SystemClipboard::open(platform::DesktopServices& desktop) {
  auto layer = desktop.open_clipboard();
  if (!layer) return fail("clipboard unavailable: " + layer.error());
  return SystemClipboard(std::move(*layer));
}

std::optional<std::string> SystemClipboard::get_text() {
  auto text = layer_->get_text();
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<platform::Image> SystemClipboard::get_image() {
  auto image = layer_->get_image();
  if (!image) return std::nullopt;
  return std::move(*image);
}

Result<void> SystemClipboard::set_text(std::string_view text) {
  auto r = layer_->set_text(text);
  if (!r) return fail("clipboard write failed: " + r.error());
  return {};
}

Result<void> SystemClipboard::set_image(const platform::Image& image) {
  auto r = layer_->set_image(image);
  if (!r) return fail("clipboard image restore failed: " + r.error());
  return {};
}

Result<SystemKeySynth> SystemKeySynth::open(platform::DesktopServices& desktop) {
  auto synth = desktop.open_input_synth();
  if (!synth) {
    return fail("cannot initialize input synthesis (missing Accessibility permission?): " + synth.error());
  }
  return SystemKeySynth(std::move(*synth));
}

Result<void> SystemKeySynth::paste_chord() {
  if (auto down = synth_->key(SynthKey::PasteModifier, KeyDirection::Press); !down) {
    return fail("paste chord failed: " + down.error());
  }
  auto click = synth_->key(SynthKey::PasteKey, KeyDirection::Click);
  auto release = synth_->key(SynthKey::PasteModifier, KeyDirection::Release);
  if (click) {
    if (!release) diag("modifier release failed after paste: " + release.error());
    return {};
  }
  if (!release) {
    diag("modifier release failed after chord failure (" + release.error() +
         "); retrying to avoid a stuck modifier");
    (void)synth_->key(SynthKey::PasteModifier, KeyDirection::Release);
  }
  return fail("paste chord failed: " + click.error());
}

Result<void> SystemKeySynth::type_text(std::string_view text) {
  // A long text stops where it is once the hop gave up on the job.
  auto r = synth_->type_string(text, job_abandoned);
  if (!r) return fail("type injection failed: " + r.error());
  return {};
}

}  // namespace tw::inject
