// Build tool: packs every file of the front-end build into a C++ source file holding the
// table of carried_files.h, each file brotli-compressed at the highest quality.
//
//   tw_asset_pack <front-end build folder> <output .cpp>

#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "assets/content_type.h"

namespace fs = std::filesystem;

namespace {

struct Packed {
  std::string path;  // "/assets/x.js"
  std::string content_type;
  std::string compressed;
  std::size_t size = 0;
};

void fail(const std::string& line) { std::fprintf(stderr, "tw_asset_pack: %s\n", line.c_str()); }

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> compress(const std::string& bytes, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  const auto ok = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
      bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
      reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<std::vector<Packed>> pack_folder(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  if (ec) {
    fail("cannot read " + root.string() + ": " + ec.message());
    return std::nullopt;
  }
  std::vector<Packed> out;
  for (const auto& file : files) {
    Packed p;
    p.path = "/" + file.lexically_relative(root).generic_string();
    p.content_type = std::string(tw::assets::content_type_for(p.path));
    auto bytes = read_file(file);
    auto compressed = bytes ? compress(*bytes, p.content_type.starts_with("text/")) : std::nullopt;
    if (!compressed) {
      fail("cannot pack " + file.string());
      return std::nullopt;
    }
    p.size = bytes->size();
    p.compressed = std::move(*compressed);
    out.push_back(std::move(p));
  }
  std::ranges::sort(out, {}, &Packed::path);
  return out;
}

// A C++ string literal; every byte outside plain characters as a three-digit octal escape.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("/._-+@~ ").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  return out + "\"";
}

std::string render(const std::vector<Packed>& files) {
  std::ostringstream out;
  out << "// Made by tw_asset_pack from the front-end build.\n"
         "#include \"assets/carried_files.h\"\n\n"
         "namespace tw::assets::detail {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "const unsigned char kFile" << i << "[] = {";
    const auto& bytes = files[i].compressed;
    for (std::size_t b = 0; b < bytes.size(); ++b)
      out << (b % 20 == 0 ? "\n  " : " ") << static_cast<unsigned>(static_cast<unsigned char>(bytes[b])) << ',';
    out << "\n};\n\n";
  }
  out << "const CarriedFile kFiles[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    out << "  {" << literal(files[i].path) << ", " << literal(files[i].content_type) << ", kFile" << i
        << ", " << files[i].size << "},\n";
  out << "};\n\n}  // namespace\n\n"
         "std::span<const CarriedFile> carried_files() { return kFiles; }\n\n"
         "}  // namespace tw::assets::detail\n";
  return out.str();
}

// Written beside the target and renamed over it, so an interrupted build leaves no half file.
bool write_file(const fs::path& target, const std::string& text) {
  const fs::path tmp = target.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fail("usage: tw_asset_pack <front-end build folder> <output .cpp>");
    return 2;
  }
  const auto files = pack_folder(argv[1]);
  if (!files) return 1;
  if (files->empty()) {
    fail(std::string("no files in ") + argv[1]);
    return 1;
  }
  if (!write_file(argv[2], render(*files))) {
    fail(std::string("cannot write ") + argv[2]);
    return 1;
  }
  return 0;
}
