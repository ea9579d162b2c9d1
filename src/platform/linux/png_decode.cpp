#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/format.h"
#include "platform/image_decode.h"

namespace tw::platform {

namespace {

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, Unref>;
using PixbufPtr = std::unique_ptr<GdkPixbuf, Unref>;

std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// Rows of the pixbuf may be padded; the image wants them packed.
Image copy_rgba(GdkPixbuf* pixbuf) {
  Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
  const std::size_t row = std::size_t{image.width} * 4;
  image.rgba.resize(row * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + y * row, src + static_cast<std::size_t>(y) * stride, row);
  return image;
}

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
  GError* error = nullptr;
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type("png", &error));
  if (!loader) return fail(format("cannot decode PNG: {}", take_message(error)));
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
  // The loader must be closed in every case, or it complains when it is freed.
  GError* close_error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &close_error : nullptr);
  if (!written) return fail(format("cannot decode PNG: {}", take_message(error)));
  if (!closed) return fail(format("cannot decode PNG: {}", take_message(close_error)));
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (decoded == nullptr) return fail("cannot decode PNG: no image");
  PixbufPtr rgba(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8)
    return fail("cannot decode PNG: unsupported pixel format");
  return copy_rgba(rgba.get());
}

}  // namespace tw::platform
