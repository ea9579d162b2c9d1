// Reading a Config from JSON text (through nlohmann's SAX parser, which never recurses and
// reports every member key, duplicates included) and from an already parsed value.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/decoder.h"
#include "config/json_text.h"
#include "config/unknown_values.h"
#include "common/format.h"

namespace tw::config {

namespace {

using reading::Decoder;
using json = nlohmann::json;

// A character iterator that counts how many bytes the parser has taken, so the handler
// knows where each event's token ends (the parser itself does not say).
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p;
  std::size_t* taken;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    ++*taken;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
  bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// " at line L column C" for the byte that ends at offset `end` (so the column of the
// token's last byte); column 0 for empty text.
std::string at_position(std::string_view text, std::size_t end) {
  end = std::min(end, text.size());
  if (end == 0) return " at line 1 column 0";
  const std::string_view before = text.substr(0, end - 1);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t nl = before.rfind('\n');
  const std::size_t column = nl == std::string_view::npos ? end : end - 1 - nl;
  return format(" at line {} column {}", line, column);
}

// nlohmann's "[json.exception.parse_error.101] parse error at line 1, column 4: <problem>"
// reduced to the problem; the position is added in this reader's own form.
std::string parser_problem(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  // The parser quotes the bytes it last read, which in broken text need not be UTF-8.
  return text::replace_invalid_utf8(what);
}

class SaxHandler final : public nlohmann::json_sax<json> {
 public:
  SaxHandler(Decoder& d, std::string_view text, const std::size_t& taken)
      : d_(d), text_(text), taken_(taken) {}

  bool null() override { return check(d_.null_value(), taken_); }
  bool boolean(bool v) override { return check(d_.boolean(v), taken_); }
  // Only numbers written with a minus arrive here; "-0" arrives as 0.
  bool number_integer(number_integer_t v) override {
    return check(v == 0 ? d_.other_number("-0") : d_.negative_number(v), number_end());
  }
  bool number_unsigned(number_unsigned_t v) override {
    return check(d_.unsigned_number(v), number_end());
  }
  bool number_float(number_float_t, const string_t& raw) override {
    return check(d_.other_number(raw), number_end());
  }
  bool string(string_t& v) override { return check(d_.string(std::move(v)), taken_); }
  bool binary(binary_t&) override { return check(d_.unsupported("binary"), taken_); }
  bool start_object(std::size_t) override { return check(d_.start_object(), taken_); }
  bool key(string_t& k) override { return check(d_.key(k), taken_); }
  bool end_object() override { return check(d_.end_object(), taken_); }
  bool start_array(std::size_t) override { return check(d_.start_array(), taken_); }
  bool end_array() override { return check(d_.end_array(), taken_); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_ = parser_problem(ex.what()) + at_position(text_, position);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool check(bool ok, std::size_t end) {
    if (!ok) error_ = d_.error() + at_position(text_, end);
    return ok;
  }

  // The parser reads one byte past a number before it reports it, unless the text ends.
  std::size_t number_end() const {
    if (taken_ < text_.size()) return taken_ - 1;
    const char c = text_.empty() ? '0' : text_.back();
    const bool continues = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
                           c == '+' || c == '-';
    return continues ? taken_ : taken_ - 1;
  }

  Decoder& d_;
  std::string_view text_;
  const std::size_t& taken_;
  std::string error_;
};

// Feeds a parsed value to the decoder in the order of its (sorted) object keys. Values of
// unknown keys are passed over whole, so the recursion only follows the record's own shape.
bool walk(const json& v, Decoder& d) {
  if (d.skipping_next()) {
    d.skip_next();
    return true;
  }
  switch (v.type()) {
    case json::value_t::null: return d.null_value();
    case json::value_t::boolean: return d.boolean(v.get<bool>());
    case json::value_t::number_unsigned: return d.unsigned_number(v.get<uint64_t>());
    case json::value_t::number_integer: {
      const auto i = v.get<int64_t>();
      return i >= 0 ? d.unsigned_number(static_cast<uint64_t>(i)) : d.negative_number(i);
    }
    case json::value_t::number_float: return d.other_number(v.dump());
    case json::value_t::string: return d.string(std::string(v.get_ref<const std::string&>()));
    case json::value_t::object:
      if (!d.start_object()) return false;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!d.key(it.key()) || !walk(it.value(), d)) return false;
      }
      return d.end_object();
    case json::value_t::array:
      if (!d.start_array()) return false;
      for (const auto& element : v) {
        if (!walk(element, d)) return false;
      }
      return d.end_array();
    case json::value_t::binary:
    case json::value_t::discarded: return d.unsupported("binary");
  }
  return d.unsupported("binary");
}

}  // namespace

Result<Config> from_json_text(std::string_view text) {
  // nlohmann skips a leading byte-order mark; the settings format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return fail("expected value, found a byte-order mark at line 1 column 1");
  const auto blanked = reading::blank_unreadable_unknown_values(text);
  if (blanked) text = *blanked;
  Config out;
  Decoder decoder(out);
  std::size_t taken = 0;
  SaxHandler handler(decoder, text, taken);
  CountingIterator first{text.data(), &taken};
  CountingIterator last{text.data() + text.size(), &taken};
  try {
    if (!json::sax_parse(first, last, &handler)) return fail(handler.error());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // nlohmann takes a NUL byte for the end of the input, so a complete record followed by
  // one would otherwise pass; inside the record a NUL already fails.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return fail("trailing characters" + at_position(text, nul + 1));
  return out;
}

Result<Config> from_json_value(const nlohmann::json& value) {
  Config out;
  Decoder decoder(out);
  try {
    if (!walk(value, decoder)) return fail(decoder.error());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return out;
}

}  // namespace tw::config
