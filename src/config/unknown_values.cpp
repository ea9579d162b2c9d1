#include "config/unknown_values.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/schema.h"

namespace tw::config::reading {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where a value lies: inside an unknown key's value, or in a section whose keys are known.
struct Context {
  bool unknown = false;
  const schema::SectionInfo* section = nullptr;  // only for a value that may be a section object
};

struct Frame {
  bool object;
  Context inside;
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}

  std::optional<std::string> run();

 private:
  bool value(Context ctx);
  bool string_token(std::size_t& end, bool& lone_surrogate);
  bool number_token(std::size_t& end, bool& overflow);
  bool literal();
  bool object_key(const Frame& frame, Context& next);
  void skip_ws() {
    while (i_ < t_.size() && is_ws(t_[i_])) ++i_;
  }
  void blank(std::size_t from, std::size_t to, std::string_view with);

  std::string_view t_;
  std::size_t i_ = 0;
  std::vector<Frame> stack_;
  std::optional<std::string> out_;
};

void Scanner::blank(std::size_t from, std::size_t to, std::string_view with) {
  if (!out_) out_.emplace(t_);
  for (std::size_t k = from; k < to; ++k) (*out_)[k] = ' ';
  out_->replace(from, with.size(), with);
}

// A string token at i_ (on its opening quote) by the grammar alone; notes lone surrogates.
bool Scanner::string_token(std::size_t& end, bool& lone_surrogate) {
  std::size_t k = i_ + 1;
  bool pending_high = false;
  lone_surrogate = false;
  while (k < t_.size()) {
    unsigned char c = static_cast<unsigned char>(t_[k]);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c != '\\') {
      lone_surrogate |= pending_high;
      pending_high = false;
      ++k;
      continue;
    }
    if (k + 1 >= t_.size()) return false;
    char e = t_[k + 1];
    if (e != 'u') {
      if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
      lone_surrogate |= pending_high;
      pending_high = false;
      k += 2;
      continue;
    }
    int unit = 0;
    for (std::size_t h = k + 2; h < k + 6; ++h) {
      int v = h < t_.size() ? hex_value(t_[h]) : -1;
      if (v < 0) return false;
      unit = unit * 16 + v;
    }
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    lone_surrogate |= (pending_high && !low) || (low && !pending_high);
    pending_high = high;
    k += 6;
  }
  if (k >= t_.size()) return false;
  lone_surrogate |= pending_high;
  end = k + 1;
  return true;
}

// The decimal exponent of a number's leading digit: 2 for "123", -3 for "0.0045e0".
long magnitude(std::string_view integer, std::string_view fraction, long exponent) {
  if (integer != "0") return static_cast<long>(integer.size()) - 1 + exponent;
  std::size_t zeros = fraction.find_first_not_of('0');
  return exponent - static_cast<long>(zeros == std::string_view::npos ? fraction.size() : zeros) - 1;
}

// A number token at i_ by the grammar; notes whether its magnitude is beyond a double's
// (the parser refuses that, but takes a value too small for a double as 0).
bool Scanner::number_token(std::size_t& end, bool& overflow) {
  std::size_t k = i_;
  if (t_[k] == '-') ++k;
  std::size_t int_start = k;
  if (k < t_.size() && t_[k] == '0') {
    ++k;
  } else {
    if (k >= t_.size() || !is_digit(t_[k])) return false;
    while (k < t_.size() && is_digit(t_[k])) ++k;
  }
  std::string_view integer = t_.substr(int_start, k - int_start), fraction;
  if (k < t_.size() && t_[k] == '.') {
    std::size_t from = ++k;
    if (k >= t_.size() || !is_digit(t_[k])) return false;
    while (k < t_.size() && is_digit(t_[k])) ++k;
    fraction = t_.substr(from, k - from);
  }
  long exponent = 0;
  if (k < t_.size() && (t_[k] == 'e' || t_[k] == 'E')) {
    ++k;
    bool negative = k < t_.size() && t_[k] == '-';
    if (k < t_.size() && (t_[k] == '+' || t_[k] == '-')) ++k;
    if (k >= t_.size() || !is_digit(t_[k])) return false;
    for (; k < t_.size() && is_digit(t_[k]); ++k)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (t_[k] - '0');
    if (negative) exponent = -exponent;
  }
  end = k;
  double parsed = 0;
  auto result = std::from_chars(t_.data() + i_, t_.data() + end, parsed);
  overflow = result.ec == std::errc::result_out_of_range && magnitude(integer, fraction, exponent) > 0;
  return true;
}

bool Scanner::literal() {
  for (std::string_view word : {"true", "false", "null"}) {
    if (t_.substr(i_, word.size()) == word) {
      i_ += word.size();
      return true;
    }
  }
  return false;
}

// Reads the key at i_ and gives the context of its value.
bool Scanner::object_key(const Frame& frame, Context& next) {
  std::size_t end = 0;
  bool lone = false;
  if (i_ >= t_.size() || t_[i_] != '"' || !string_token(end, lone)) return false;
  std::string_view raw = t_.substr(i_, end - i_);
  if (frame.inside.unknown && lone) blank(i_, end, "\"\"");
  i_ = end;
  next = {frame.inside.unknown, nullptr};
  if (next.unknown || !frame.inside.section) return true;
  std::string key;
  if (raw.find('\\') == std::string_view::npos) {
    key = raw.substr(1, raw.size() - 2);
  } else {
    auto decoded = nlohmann::json::parse(raw, nullptr, false);
    if (!decoded.is_string()) return false;  // the parser stops here itself
    key = decoded.get<std::string>();
  }
  next.unknown = true;
  for (const auto& field : frame.inside.section->fields) {
    if (field.key != key) continue;
    next.unknown = false;
    next.section = field.kind == schema::Kind::Section ? field.section : nullptr;
  }
  return true;
}

// One scalar, or the opening of a container (its frame pushed).
bool Scanner::value(Context ctx) {
  if (i_ >= t_.size()) return false;
  char c = t_[i_];
  if (c == '{' || c == '[') {
    // Sections written as arrays take their members by position: nothing in them is unknown.
    stack_.push_back({c == '{', {ctx.unknown, c == '{' ? ctx.section : nullptr}});
    ++i_;
    return true;
  }
  std::size_t end = 0;
  bool unreadable = false;
  if (c == '"') {
    if (!string_token(end, unreadable)) return false;
    if (ctx.unknown && unreadable) blank(i_, end, "\"\"");
  } else if (c == '-' || is_digit(c)) {
    if (!number_token(end, unreadable)) return false;
    if (ctx.unknown && unreadable) blank(i_, end, "0");
  } else {
    return literal();
  }
  i_ = end;
  return true;
}

std::optional<std::string> Scanner::run() {
  skip_ws();
  if (!value({false, &schema::kConfig})) return out_;
  bool after_open = true;  // just past "{" or "[": a close may follow at once
  while (!stack_.empty()) {
    skip_ws();
    if (i_ >= t_.size()) return out_;
    Frame frame = stack_.back();
    char close = frame.object ? '}' : ']';
    if (t_[i_] == close && after_open) {
      ++i_;
      stack_.pop_back();
      after_open = false;
      continue;
    }
    if (!after_open) {
      if (t_[i_] == close) {
        ++i_;
        stack_.pop_back();
        continue;
      }
      if (t_[i_] != ',') return out_;
      ++i_;
      skip_ws();
    }
    Context next = frame.inside;
    if (frame.object) {
      if (!object_key(frame, next)) return out_;
      skip_ws();
      if (i_ >= t_.size() || t_[i_] != ':') return out_;
      ++i_;
      skip_ws();
    } else {
      next.section = nullptr;
    }
    std::size_t depth = stack_.size();
    if (!value(next)) return out_;
    after_open = stack_.size() > depth;
  }
  return out_;
}

}  // namespace

std::optional<std::string> blank_unreadable_unknown_values(std::string_view text) {
  return Scanner(text).run();
}

}  // namespace tw::config::reading
