// The CLIPBOARD selection through GTK, and PRIMARY for pastes into terminals. Reads request
// the content and keep GTK's loop running while they wait for the owner's answer, at most
// READ_LIMIT: an owner that does not answer (stopped, hung) reads as an empty clipboard,
// nothing to restore, instead of holding the paste for GTK's own limit of 30 s per target.
// Writes make this process the owner, which GTK then serves from its loop.

#include <gtk/gtk.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "common/format.h"
#include "platform/linux/x11_services.h"

namespace tw::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto READ_LIMIT = 500ms;

// The answer to one request; the callback may come after the reader gave up, so it holds
// its own reference.
template <class T>
struct Answer {
  bool done = false;
  std::optional<T> value;
};
template <class T>
using AnswerBox = std::shared_ptr<Answer<T>>;

template <class T>
AnswerBox<T>* new_box(const AnswerBox<T>& answer) {
  return new AnswerBox<T>(answer);
}

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<AnswerBox<std::string>> box(static_cast<AnswerBox<std::string>*>(data));
  if (text) (*box)->value = text;
  (*box)->done = true;
}

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  std::unique_ptr<AnswerBox<GdkPixbuf*>> box(static_cast<AnswerBox<GdkPixbuf*>*>(data));
  if (pixbuf) (*box)->value = GDK_PIXBUF(g_object_ref(pixbuf));
  (*box)->done = true;
}

// Runs GTK's loop until the answer is there or READ_LIMIT passes; whether it came.
bool wait_for(const bool& done) {
  auto end = std::chrono::steady_clock::now() + READ_LIMIT;
  while (!done && std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  return done;
}

Image to_rgba(GdkPixbuf* pixbuf) {
  Image img;
  img.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  img.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  img.rgba.resize(std::size_t{img.width} * img.height * 4);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const guint8* row = pixels + std::size_t(y) * stride;
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint8_t* out = &img.rgba[(std::size_t{y} * img.width + x) * 4];
      std::memcpy(out, row + std::size_t(x) * channels, 3);
      out[3] = channels == 4 ? row[std::size_t(x) * channels + 3] : 255;
    }
  }
  return img;
}

class GtkClipboardLayer final : public ClipboardLayer {
 public:
  GtkClipboardLayer(GtkClipboard* cb, GtkClipboard* primary, bool paste_reads_primary)
      : cb_(cb), primary_(primary), paste_reads_primary_(paste_reads_primary) {}

  Result<std::string> get_text() override { return read_text(cb_, "the clipboard"); }
  bool paste_reads_primary() override { return paste_reads_primary_; }
  Result<std::string> get_primary_text() override { return read_text(primary_, "the primary selection"); }
  Result<void> set_primary_text(std::string_view text) override { return write_text(primary_, text); }

  Result<Image> get_image() override {
    if (silent_) return fail("the clipboard owner does not answer");
    auto answer = std::make_shared<Answer<GdkPixbuf*>>();
    gtk_clipboard_request_image(cb_, on_image, new_box(answer));
    if (!wait_for(answer->done)) return gave_up();
    if (!answer->value) return fail("the clipboard holds no image");
    Image img = to_rgba(*answer->value);
    g_object_unref(*answer->value);
    return img;
  }

  Result<void> set_text(std::string_view text) override { return write_text(cb_, text); }

  Result<void> set_image(const Image& image) override {
    if (image.width == 0 || image.height == 0 || image.width > G_MAXINT / 4 || image.height > G_MAXINT ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4)
      return fail(format("image data of {} bytes does not fit {}x{} RGBA", image.rgba.size(), image.width, image.height));
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    gtk_clipboard_set_image(cb_, pixbuf);
    g_object_unref(pixbuf);
    return {};
  }

 private:
  // The owner is not asked again through this handle (one paste job): a second wait would
  // only double the delay.
  Failure gave_up() {
    silent_ = true;
    return fail("the clipboard owner did not answer within 500 ms");
  }

  Result<std::string> read_text(GtkClipboard* selection, std::string_view what) {
    if (silent_) return fail("the clipboard owner does not answer");
    auto answer = std::make_shared<Answer<std::string>>();
    gtk_clipboard_request_text(selection, on_text, new_box(answer));
    if (!wait_for(answer->done)) return gave_up();
    if (!answer->value) return fail(format("{} holds no text", what));
    return std::move(*answer->value);
  }

  static Result<void> write_text(GtkClipboard* selection, std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
      return fail("the text is not valid UTF-8");
    gtk_clipboard_set_text(selection, text.data(), static_cast<gint>(text.size()));
    return {};
  }

  GtkClipboard* cb_;       // owned by GTK for the life of the display
  GtkClipboard* primary_;  // likewise
  bool paste_reads_primary_;
  bool silent_ = false;
};

}  // namespace

Result<std::unique_ptr<ClipboardLayer>> open_gtk_clipboard(bool paste_reads_primary) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display (GTK is not initialised or has no X server)");
  GtkClipboard* cb = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (!cb) return fail("GTK gave no CLIPBOARD selection");
  GtkClipboard* primary = gtk_clipboard_get_for_display(display, GDK_SELECTION_PRIMARY);
  if (!primary) return fail("GTK gave no PRIMARY selection");
  return std::make_unique<GtkClipboardLayer>(cb, primary, paste_reads_primary);
}

}  // namespace tw::platform
