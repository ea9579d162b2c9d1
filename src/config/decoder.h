#pragma once
// The record reader's core: fed one JSON event at a time in document order (by the text
// reader's SAX handler or by a walk over a parsed value), it fills a Config and stops at
// the first event that breaks the record's rules. It never recurses: nesting lives in an
// explicit stack, and values of unknown keys are passed over with a depth count.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/schema.h"

namespace tw::config::reading {

class Decoder {
 public:
  // `out` must hold the defaults: members that never occur keep what it holds.
  explicit Decoder(Config& out) : out_(out) {}

  // Each call gives false once the record cannot be read; error() then names the problem
  // (without a position) and no further call may be made.
  bool null_value();
  bool boolean(bool value);
  bool unsigned_number(uint64_t value);
  bool negative_number(int64_t value);
  // A number with a fraction or exponent, or a whole number beyond 64 bits; `raw` as written.
  bool other_number(std::string_view raw);
  bool string(std::string&& value);
  bool unsupported(std::string_view what);
  bool start_object();
  bool key(std::string_view key);
  bool end_object();
  bool start_array();
  bool end_array();

  // True when the next value belongs to a key the record does not define, so a caller
  // holding the whole value may call skip_next() instead of feeding it.
  bool skipping_next() const;
  void skip_next();

  bool finished() const { return finished_; }
  const std::string& error() const { return error_; }

 private:
  enum class FrameType : uint8_t { Object, Array, List, EnumObject, Skip };
  enum EnumState : uint8_t { WantWord, WantUnit, WantEnd };

  struct Frame {
    FrameType type;
    const schema::SectionInfo* section = nullptr;  // Object, Array
    const schema::FieldInfo* field = nullptr;      // Object: member awaiting its value; EnumObject
    void* target = nullptr;                        // the section, list or enum member
    uint32_t seen = 0;                             // Object: members already given
    std::size_t count = 0;  // Array: next element; Skip: depth; EnumObject: EnumState
    bool skip_pending = false;  // Object: the awaited value belongs to an unknown key
  };

  // Where the next value goes.
  struct Slot {
    enum Type { Member, Skip, ListElement, EnumUnit } type = Skip;
    const schema::FieldInfo* field = nullptr;
    void* target = nullptr;
  };

  struct Value;

  bool take_slot(Slot& slot);
  bool scalar(Value& value);
  bool assign(const schema::FieldInfo& field, void* member, Value& value);
  bool assign_unsigned(const schema::FieldInfo& field, void* member, const Value& value);
  bool assign_word(const schema::FieldInfo& field, void* member, std::string_view word);
  bool open(bool object);
  bool open_member(const Slot& slot, bool object);
  void pop();
  bool mismatch(const Value& found, std::string_view expected);
  bool fail(std::string message);
  bool in_skip() const;

  Config& out_;
  std::vector<Frame> stack_;
  bool finished_ = false;
  std::string error_;
};

}  // namespace tw::config::reading
