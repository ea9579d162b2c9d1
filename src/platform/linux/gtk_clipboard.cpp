// The CLIPBOARD selection through GTK. Reads wait in a nested main loop for the owner's
// answer; writes make this process the owner, which GTK then serves from its loop.

#include <gtk/gtk.h>

#include <cstring>

#include "common/format.h"
#include "platform/linux/x11_services.h"

namespace tw::platform {
namespace {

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
  explicit GtkClipboardLayer(GtkClipboard* cb) : cb_(cb) {}

  Result<std::string> get_text() override {
    gchar* text = gtk_clipboard_wait_for_text(cb_);
    if (!text) return fail("the clipboard holds no text");
    std::string out(text);
    g_free(text);
    return out;
  }

  Result<Image> get_image() override {
    GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(cb_);
    if (!pixbuf) return fail("the clipboard holds no image");
    Image img = to_rgba(pixbuf);
    g_object_unref(pixbuf);
    return img;
  }

  Result<void> set_text(std::string_view text) override {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
      return fail("the text is not valid UTF-8");
    gtk_clipboard_set_text(cb_, text.data(), static_cast<gint>(text.size()));
    return {};
  }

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
  GtkClipboard* cb_;  // owned by GTK for the life of the display
};

}  // namespace

Result<std::unique_ptr<ClipboardLayer>> open_gtk_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display (GTK is not initialised or has no X server)");
  GtkClipboard* cb = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (!cb) return fail("GTK gave no CLIPBOARD selection");
  return std::make_unique<GtkClipboardLayer>(cb);
}

}  // namespace tw::platform
