#include "config/decoder.h"

#include <limits>
#include <utility>

#include "common/format.h"
#include "config/json_text.h"

namespace tw::config::reading {

using schema::FieldInfo;
using schema::Kind;

struct Decoder::Value {
  enum Type { Null, Bool, Unsigned, Negative, OtherNumber, String, Map, Sequence, Unsupported };
  explicit Value(Type t) : type(t) {}
  Type type;
  bool b = false;
  uint64_t u = 0;
  int64_t i = 0;
  std::string_view raw;  // OtherNumber, Unsupported
  std::string* str = nullptr;
};

namespace {

constexpr FieldInfo kRoot{"", Kind::Section, nullptr, nullptr, &schema::kConfig};

bool whole_number(std::string_view raw) {
  return raw.find_first_of(".eE") == std::string_view::npos;
}

std::string json_quoted(std::string_view s) {
  std::string out;
  text::append_quoted(out, s);
  return out;
}

std::string expected_name(const FieldInfo& f) {
  switch (f.kind) {
    case Kind::Section: return std::string(f.section->name);
    case Kind::String: return "a string";
    case Kind::OptString: return "a string or null";
    case Kind::Bool: return "a boolean";
    case Kind::U32: return "u32";
    case Kind::U64: return "u64";
    case Kind::Enum: return "enum " + std::string(f.enumeration->name);
    case Kind::StringList: return "a sequence of strings";
  }
  return {};
}

// "`paste`, `type`, `auto`"
std::string word_list(const schema::EnumInfo& e) {
  std::string out;
  for (std::string_view w : e.words) {
    if (!out.empty()) out += ", ";
    out.append("`").append(w).append("`");
  }
  return out;
}

}  // namespace

bool Decoder::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool Decoder::mismatch(const Value& found, std::string_view expected) {
  std::string what;
  switch (found.type) {
    case Value::Null: what = "null"; break;
    case Value::Bool: what = found.b ? "boolean `true`" : "boolean `false`"; break;
    case Value::Unsigned: what = format("integer `{}`", found.u); break;
    case Value::Negative: what = format("integer `{}`", found.i); break;
    case Value::OtherNumber:
      what = format(whole_number(found.raw) ? "integer `{}`" : "floating point `{}`", found.raw);
      break;
    case Value::String: what = "string " + json_quoted(*found.str); break;
    case Value::Map: what = "map"; break;
    case Value::Sequence: what = "sequence"; break;
    case Value::Unsupported: what = std::string(found.raw); break;
  }
  return fail(format("invalid type: {}, expected {}", what, expected));
}

bool Decoder::in_skip() const {
  return !stack_.empty() && stack_.back().type == FrameType::Skip;
}

bool Decoder::skipping_next() const {
  return !stack_.empty() && stack_.back().type == FrameType::Object && stack_.back().skip_pending;
}

void Decoder::skip_next() { stack_.back().skip_pending = false; }

bool Decoder::take_slot(Slot& slot) {
  if (stack_.empty()) {
    slot = {Slot::Member, &kRoot, &out_};
    return true;
  }
  Frame& f = stack_.back();
  switch (f.type) {
    case FrameType::Object:
      if (f.skip_pending) {
        f.skip_pending = false;
        slot = {Slot::Skip};
      } else {
        slot = {Slot::Member, f.field, f.field->at(f.target)};
        f.field = nullptr;
      }
      return true;
    case FrameType::Array: {
      const auto& fields = f.section->fields;
      if (f.count >= fields.size())
        return fail(format("invalid length: {} takes at most {} elements", f.section->name,
                           fields.size()));
      const FieldInfo& field = fields[f.count++];
      slot = {Slot::Member, &field, field.at(f.target)};
      return true;
    }
    case FrameType::List: slot = {Slot::ListElement, nullptr, f.target}; return true;
    case FrameType::EnumObject:
      f.count = WantEnd;
      slot = {Slot::EnumUnit};
      return true;
    case FrameType::Skip: slot = {Slot::Skip}; return true;
  }
  return false;
}

bool Decoder::scalar(Value& value) {
  if (in_skip()) return true;
  Slot slot;
  if (!take_slot(slot)) return false;
  switch (slot.type) {
    case Slot::Skip: return true;
    case Slot::ListElement:
      if (value.type != Value::String) return mismatch(value, "a string");
      static_cast<std::vector<std::string>*>(slot.target)->push_back(std::move(*value.str));
      return true;
    case Slot::EnumUnit:
      return value.type == Value::Null || mismatch(value, "unit variant");
    case Slot::Member: return assign(*slot.field, slot.target, value);
  }
  return false;
}

bool Decoder::assign(const FieldInfo& field, void* member, Value& value) {
  switch (field.kind) {
    case Kind::String:
      if (value.type != Value::String) break;
      *static_cast<std::string*>(member) = std::move(*value.str);
      return true;
    case Kind::OptString: {
      auto& opt = *static_cast<std::optional<std::string>*>(member);
      if (value.type == Value::Null) {
        opt.reset();
        return true;
      }
      if (value.type != Value::String) break;
      opt = std::move(*value.str);
      return true;
    }
    case Kind::Bool:
      if (value.type != Value::Bool) break;
      *static_cast<bool*>(member) = value.b;
      return true;
    case Kind::U32:
    case Kind::U64: return assign_unsigned(field, member, value);
    case Kind::Enum:
      if (value.type != Value::String) break;
      return assign_word(field, member, *value.str);
    case Kind::Section:
    case Kind::StringList: break;
  }
  return mismatch(value, expected_name(field));
}

bool Decoder::assign_unsigned(const FieldInfo& field, void* member, const Value& value) {
  const std::string expected = expected_name(field);
  const bool is32 = field.kind == Kind::U32;
  switch (value.type) {
    case Value::Unsigned:
      if (is32 && value.u > std::numeric_limits<uint32_t>::max())
        return fail(format("invalid value: integer `{}`, expected {}", value.u, expected));
      if (is32) {
        *static_cast<uint32_t*>(member) = static_cast<uint32_t>(value.u);
      } else {
        *static_cast<uint64_t*>(member) = value.u;
      }
      return true;
    case Value::Negative:
      return fail(format("invalid value: integer `{}`, expected {}", value.i, expected));
    case Value::OtherNumber:
      if (whole_number(value.raw))
        return fail(format("invalid value: integer `{}`, expected {}", value.raw, expected));
      return mismatch(value, expected);
    default: return mismatch(value, expected);
  }
}

bool Decoder::assign_word(const FieldInfo& field, void* member, std::string_view word) {
  const auto& words = field.enumeration->words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) {
      field.set_enum(member, static_cast<int>(i));
      return true;
    }
  }
  std::string shown;
  text::append_quoted(shown, word);
  // Shown as `word`, not "word": drop the quotation marks the escaper added.
  shown = shown.substr(1, shown.size() - 2);
  return fail(format("unknown variant `{}`, expected one of {}", shown,
                     word_list(*field.enumeration)));
}

bool Decoder::null_value() {
  Value v{Value::Null};
  return scalar(v);
}

bool Decoder::boolean(bool value) {
  Value v{Value::Bool};
  v.b = value;
  return scalar(v);
}

bool Decoder::unsigned_number(uint64_t value) {
  Value v{Value::Unsigned};
  v.u = value;
  return scalar(v);
}

bool Decoder::negative_number(int64_t value) {
  Value v{Value::Negative};
  v.i = value;
  return scalar(v);
}

bool Decoder::other_number(std::string_view raw) {
  Value v{Value::OtherNumber};
  v.raw = raw;
  return scalar(v);
}

bool Decoder::string(std::string&& value) {
  Value v{Value::String};
  v.str = &value;
  return scalar(v);
}

bool Decoder::unsupported(std::string_view what) {
  Value v{Value::Unsupported};
  v.raw = what;
  return scalar(v);
}

bool Decoder::open(bool object) {
  if (in_skip()) {
    ++stack_.back().count;
    return true;
  }
  Slot slot;
  if (!take_slot(slot)) return false;
  Value found{object ? Value::Map : Value::Sequence};
  switch (slot.type) {
    case Slot::Skip: stack_.push_back({FrameType::Skip, nullptr, nullptr, nullptr, 0, 1}); return true;
    case Slot::ListElement: return mismatch(found, "a string");
    case Slot::EnumUnit: return mismatch(found, "unit variant");
    case Slot::Member: return open_member(slot, object);
  }
  return false;
}

bool Decoder::open_member(const Slot& slot, bool object) {
  const FieldInfo& field = *slot.field;
  if (field.kind == Kind::Section) {
    stack_.push_back({object ? FrameType::Object : FrameType::Array, field.section, nullptr,
                      slot.target});
    return true;
  }
  if (object && field.kind == Kind::Enum) {
    stack_.push_back({FrameType::EnumObject, nullptr, &field, slot.target, 0, WantWord});
    return true;
  }
  if (!object && field.kind == Kind::StringList) {
    static_cast<std::vector<std::string>*>(slot.target)->clear();
    stack_.push_back({FrameType::List, nullptr, nullptr, slot.target});
    return true;
  }
  return mismatch(Value{object ? Value::Map : Value::Sequence}, expected_name(field));
}

bool Decoder::start_object() { return open(true); }
bool Decoder::start_array() { return open(false); }

void Decoder::pop() {
  stack_.pop_back();
  finished_ = stack_.empty();
}

bool Decoder::key(std::string_view key) {
  Frame& f = stack_.back();
  if (f.type == FrameType::Skip) return true;
  if (f.type == FrameType::EnumObject) {
    if (f.count != WantWord)
      return fail(format("invalid length: enum {} takes an object with exactly one key",
                         f.field->enumeration->name));
    f.count = WantUnit;
    return assign_word(*f.field, f.target, key);
  }
  const auto& fields = f.section->fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key != key) continue;
    if (f.seen & (1u << i)) return fail(format("duplicate field `{}`", key));
    f.seen |= 1u << i;
    f.field = &fields[i];
    return true;
  }
  f.skip_pending = true;
  return true;
}

bool Decoder::end_object() {
  Frame& f = stack_.back();
  if (f.type == FrameType::Skip) {
    if (--f.count == 0) pop();
    return true;
  }
  if (f.type == FrameType::EnumObject && f.count != WantEnd)
    return fail(format("invalid length: enum {} takes an object with exactly one key",
                       f.field->enumeration->name));
  pop();
  return true;
}

bool Decoder::end_array() { return end_object(); }

}  // namespace tw::config::reading
