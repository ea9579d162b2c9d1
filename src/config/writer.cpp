// Writing a Config as JSON, compact or pretty, by walking the record's schema.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/env.h"
#include "common/format.h"
#include "config/config.h"
#include "config/json_text.h"
#include "config/schema.h"

namespace tw::config {

namespace {

using schema::FieldInfo;
using schema::Kind;
using schema::SectionInfo;

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) { out_.reserve(1024); }

  void section(const SectionInfo& info, const void* owner, int depth) {
    out_.push_back('{');
    bool first = true;
    for (const FieldInfo& field : info.fields) {
      if (!first) out_.push_back(',');
      first = false;
      newline(depth + 1);
      text::append_quoted(out_, field.key);
      out_.append(pretty_ ? ": " : ":");
      path_.push_back(field.key);
      value(field, field.at_const(owner), depth + 1);
      path_.pop_back();
    }
    newline(depth);
    out_.push_back('}');
  }

  std::string& text() { return out_; }
  // The first member that could not be written faithfully, if any.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  void newline(int depth) {
    if (!pretty_) return;
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(2 * depth), ' ');
  }

  // "audio.inputDeviceId"
  std::string member() const {
    std::string out;
    for (std::string_view key : path_) {
      if (!out.empty()) out.push_back('.');
      out.append(key);
    }
    return out;
  }

  void string(const std::string& s) {
    if (!problem_ && !valid_utf8(s)) problem_ = format("string member `{}` is not valid UTF-8", member());
    text::append_quoted(out_, s);
  }

  void list(const std::vector<std::string>& items, int depth) {
    out_.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_.push_back(',');
      newline(depth + 1);
      string(items[i]);
    }
    if (!items.empty()) newline(depth);
    out_.push_back(']');
  }

  void word(const FieldInfo& field, const void* m) {
    const int index = field.get_enum(m);
    const auto& words = field.enumeration->words;
    if (index >= 0 && static_cast<std::size_t>(index) < words.size()) {
      text::append_quoted(out_, words[static_cast<std::size_t>(index)]);
      return;
    }
    if (!problem_) problem_ = format("member `{}` holds no {} value", member(), field.enumeration->name);
    out_.append("null");
  }

  void value(const FieldInfo& field, const void* m, int depth) {
    switch (field.kind) {
      case Kind::Section: section(*field.section, m, depth); return;
      case Kind::String: string(*static_cast<const std::string*>(m)); return;
      case Kind::OptString: {
        const auto& opt = *static_cast<const std::optional<std::string>*>(m);
        if (opt) {
          string(*opt);
        } else {
          out_.append("null");
        }
        return;
      }
      case Kind::Bool: out_.append(*static_cast<const bool*>(m) ? "true" : "false"); return;
      case Kind::U32: out_.append(std::to_string(*static_cast<const uint32_t*>(m))); return;
      case Kind::U64: out_.append(std::to_string(*static_cast<const uint64_t*>(m))); return;
      case Kind::Enum: word(field, m); return;
      case Kind::StringList:
        list(*static_cast<const std::vector<std::string>*>(m), depth);
        return;
    }
  }

  bool pretty_;
  std::string out_;
  std::optional<std::string> problem_;
  std::vector<std::string_view> path_;
};

std::string write(const Config& config, bool pretty) {
  Writer w(pretty);
  w.section(schema::kConfig, &config, 0);
  return std::move(w.text());
}

}  // namespace

std::string to_json_compact(const Config& config) { return write(config, false); }

std::string to_json_pretty(const Config& config) { return write(config, true); }

Result<std::string> to_json_pretty_checked(const Config& config) {
  Writer w(true);
  w.section(schema::kConfig, &config, 0);
  if (w.problem()) return fail(*w.problem());
  return std::move(w.text());
}

}  // namespace tw::config
