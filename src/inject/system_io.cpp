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

namespace {
// A layer's read as the optional the callers want: any failure is no value.
template <class T>
std::optional<T> read(Result<T> r) {
  if (!r) return std::nullopt;
  return std::move(*r);
}

Result<void> written(Result<void> r, const char* context) {
  if (!r) return fail(context + r.error());
  return {};
}
}  // namespace

std::optional<std::string> SystemClipboard::get_text() { return read(layer_->get_text()); }
std::optional<platform::Image> SystemClipboard::get_image() { return read(layer_->get_image()); }
std::optional<std::string> SystemClipboard::get_primary_text() { return read(layer_->get_primary_text()); }

Result<void> SystemClipboard::set_text(std::string_view text) {
  return written(layer_->set_text(text), "clipboard write failed: ");
}

Result<void> SystemClipboard::set_image(const platform::Image& image) {
  return written(layer_->set_image(image), "clipboard image restore failed: ");
}

Result<void> SystemClipboard::set_primary_text(std::string_view text) {
  return written(layer_->set_primary_text(text), "clipboard write failed: ");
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
