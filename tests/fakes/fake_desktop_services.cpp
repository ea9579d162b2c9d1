#include "fakes/fake_desktop_services.h"

namespace tw::testing {

using platform::KeyDirection;
using platform::SynthKey;

namespace {

class FakeClipboard : public platform::ClipboardLayer {
 public:
  explicit FakeClipboard(FakeDesktopServices& d) : d_(d) {}
  ~FakeClipboard() override { d_.handle_released(); }
  Result<std::string> get_text() override {
    if (auto r = d_.enter(FakeDesktopServices::Op::GetText); !r) return fail(r.error());
    return d_.read_text();
  }
  Result<platform::Image> get_image() override {
    if (auto r = d_.enter(FakeDesktopServices::Op::GetImage); !r) return fail(r.error());
    return d_.read_image();
  }
  Result<void> set_text(std::string_view text) override {
    auto r = d_.enter(FakeDesktopServices::Op::SetText);
    if (r) d_.write_text(std::string(text));
    return r;
  }
  Result<void> set_image(const platform::Image& image) override {
    auto r = d_.enter(FakeDesktopServices::Op::SetImage);
    if (r) d_.write_image(image);
    return r;
  }

 private:
  FakeDesktopServices& d_;
};

class FakeSynth : public platform::InputSynth {
 public:
  explicit FakeSynth(FakeDesktopServices& d) : d_(d) {}
  ~FakeSynth() override { d_.handle_released(); }
  Result<void> key(SynthKey key, KeyDirection direction) override {
    auto r = d_.enter(FakeDesktopServices::Op::Key);
    d_.record_key(key, direction, !r);
    return r;
  }
  Result<void> type_string(std::string_view text) override {
    auto r = d_.enter(FakeDesktopServices::Op::TypeString);
    if (r) d_.record_typed(std::string(text));
    return r;
  }

 private:
  FakeDesktopServices& d_;
};

}  // namespace

Result<void> FakeDesktopServices::enter(Op op) {
  std::function<void(Op)> hook;
  {
    std::lock_guard lk(mu_);
    hook = hook_;
  }
  if (hook) hook(op);
  std::lock_guard lk(mu_);
  if (on_main_ && !on_main_()) ++off_main_;
  int n = ++calls_[op];
  for (int key : {n, 0}) {
    if (auto it = failures_.find({op, key}); it != failures_.end()) return tw::fail(it->second);
  }
  return {};
}

Result<std::unique_ptr<platform::ClipboardLayer>> FakeDesktopServices::open_clipboard() {
  if (auto r = enter(Op::OpenClipboard); !r) return fail(r.error());
  std::lock_guard lk(mu_);
  ++open_handles_;
  return std::unique_ptr<platform::ClipboardLayer>(new FakeClipboard(*this));
}

Result<std::unique_ptr<platform::InputSynth>> FakeDesktopServices::open_input_synth() {
  if (auto r = enter(Op::OpenSynth); !r) return fail(r.error());
  std::lock_guard lk(mu_);
  ++open_handles_;
  return std::unique_ptr<platform::InputSynth>(new FakeSynth(*this));
}

std::optional<std::string> FakeDesktopServices::frontmost_app_id() {
  // A failed read is an application without an identifier.
  if (!enter(Op::Frontmost)) return std::nullopt;
  std::lock_guard lk(mu_);
  return frontmost_;
}

platform::PermissionReads FakeDesktopServices::read_permissions() {
  std::lock_guard lk(mu_);
  return permissions_;
}

void FakeDesktopServices::set_clipboard(std::optional<std::string> text, std::optional<platform::Image> image) {
  std::lock_guard lk(mu_);
  text_ = std::move(text);
  image_ = std::move(image);
}

void FakeDesktopServices::set_frontmost(std::optional<std::string> app_id) {
  std::lock_guard lk(mu_);
  frontmost_ = std::move(app_id);
}

void FakeDesktopServices::set_permissions(platform::PermissionReads reads) {
  std::lock_guard lk(mu_);
  permissions_ = reads;
}

void FakeDesktopServices::fail_call(Op op, int nth, std::string error) {
  std::lock_guard lk(mu_);
  failures_[{op, nth == 0 ? 0 : calls_[op] + nth}] = std::move(error);
}

void FakeDesktopServices::clear_failures() {
  std::lock_guard lk(mu_);
  failures_.clear();
}

void FakeDesktopServices::set_hook(std::function<void(Op)> hook) {
  std::lock_guard lk(mu_);
  hook_ = std::move(hook);
}

void FakeDesktopServices::set_main_thread_check(std::function<bool()> on_main) {
  std::lock_guard lk(mu_);
  on_main_ = std::move(on_main);
}

std::optional<std::string> FakeDesktopServices::clipboard_text() const {
  std::lock_guard lk(mu_);
  return text_;
}

std::optional<platform::Image> FakeDesktopServices::clipboard_image() const {
  std::lock_guard lk(mu_);
  return image_;
}

std::vector<FakeDesktopServices::KeyEvent> FakeDesktopServices::key_events() const {
  std::lock_guard lk(mu_);
  return keys_;
}

int FakeDesktopServices::releases_of(SynthKey key) const {
  std::lock_guard lk(mu_);
  int n = 0;
  for (const auto& e : keys_) n += e.key == key && e.direction == KeyDirection::Release;
  return n;
}

std::vector<std::string> FakeDesktopServices::typed() const {
  std::lock_guard lk(mu_);
  return typed_;
}

std::vector<std::string> FakeDesktopServices::pasted() const {
  std::lock_guard lk(mu_);
  return pasted_;
}

int FakeDesktopServices::calls(Op op) const {
  std::lock_guard lk(mu_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

int FakeDesktopServices::open_handles() const {
  std::lock_guard lk(mu_);
  return open_handles_;
}

int FakeDesktopServices::off_main_calls() const {
  std::lock_guard lk(mu_);
  return off_main_;
}

void FakeDesktopServices::handle_released() {
  std::lock_guard lk(mu_);
  --open_handles_;
}

void FakeDesktopServices::record_key(SynthKey key, KeyDirection dir, bool failed) {
  std::lock_guard lk(mu_);
  keys_.push_back({key, dir, failed});
  if (failed) return;
  if (key == SynthKey::PasteModifier && dir != KeyDirection::Click) {
    modifier_down_ = dir == KeyDirection::Press;
  } else if (key == SynthKey::PasteKey && dir != KeyDirection::Release && modifier_down_ && text_) {
    pasted_.push_back(*text_);
  }
}

void FakeDesktopServices::record_typed(std::string text) {
  std::lock_guard lk(mu_);
  typed_.push_back(std::move(text));
}

Result<std::string> FakeDesktopServices::read_text() {
  std::lock_guard lk(mu_);
  if (!text_) return tw::fail("no text on the clipboard");
  return *text_;
}

Result<platform::Image> FakeDesktopServices::read_image() {
  std::lock_guard lk(mu_);
  if (!image_) return tw::fail("no image on the clipboard");
  return *image_;
}

void FakeDesktopServices::write_text(std::string text) {
  std::lock_guard lk(mu_);
  text_ = std::move(text);
  image_.reset();
}

void FakeDesktopServices::write_image(platform::Image image) {
  std::lock_guard lk(mu_);
  image_ = std::move(image);
  text_.reset();
}

}  // namespace tw::testing
