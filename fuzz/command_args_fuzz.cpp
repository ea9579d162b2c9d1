// Runs the command table's argument readers on argument objects made from the fuzz bytes,
// for every command name, with bodies that only record. Every call must be answered once:
// either its own body ran with the arguments as sent, or it was rejected with the argument
// text naming that command, and no body ran.
//
// Input: byte 0 picks the command; byte 1 picks the form of the rest: even, a generated
// argument object (the argument keys with values of every JSON kind, boundaries included);
// odd, the rest read as JSON text (any value, also none).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/commands_recording.h"

namespace {

using nlohmann::json;
using tw::run::RecordingBodies;

[[noreturn]] void broken(std::string_view command, const json& args, std::string_view what) {
  std::fprintf(stderr, "%.*s %s: %.*s\n", static_cast<int>(command.size()), command.data(), args.dump().c_str(),
               static_cast<int>(what.size()), what.data());
  std::abort();
}

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t next() { return empty() ? 0 : data_[pos_++]; }
  uint64_t next64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | next();
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

json value(Bytes& in, int depth);

json number(Bytes& in) {
  switch (in.next() % 10) {
    case 0: return json(-1);
    case 1: return json(4294967295u);
    case 2: return json(4294967296u);
    case 3: return json(std::numeric_limits<int64_t>::max());
    case 4: return json(static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1);
    case 5: return json(std::numeric_limits<int64_t>::min());
    case 6: return json(static_cast<double>(static_cast<int64_t>(in.next64())) / 4.0);
    case 7: return json(static_cast<int64_t>(in.next64()));
    case 8: return json(in.next64());
    default: return json(static_cast<int>(in.next()));
  }
}

json value(Bytes& in, int depth) {
  switch (in.next() % (depth > 3 ? 5 : 7)) {
    case 0: return nullptr;
    case 1: return json(in.next() % 2 == 0);
    case 2: case 3: return number(in);
    case 4: {
      std::string s;
      for (uint8_t n = in.next() % 12; n > 0 && !in.empty(); --n) s.push_back(static_cast<char>(in.next()));
      // Invalid UTF-8 cannot come from a page (its JSON is text); keep the strings valid.
      return json(json::parse(json(s).dump(-1, ' ', false, json::error_handler_t::replace)));
    }
    case 5: {
      json a = json::array();
      for (uint8_t n = in.next() % 4; n > 0; --n) a.push_back(value(in, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      for (uint8_t n = in.next() % 4; n > 0; --n) o[std::string(1, static_cast<char>('a' + in.next() % 26))] = value(in, depth + 1);
      return o;
    }
  }
}

constexpr const char* kKeys[] = {"id", "limit", "query", "language", "binding", "which",
                                 "model", "useRaw", "config", "ID", ""};

json arguments(Bytes& in) {
  json o = json::object();
  for (uint8_t n = in.next() % 5; n > 0 && !in.empty(); --n)
    o[kKeys[in.next() % std::size(kKeys)]] = value(in, 0);
  return o;
}

// A few of the readers' promises that the recorded arguments must keep.
void check_read(std::string_view command, const json& args, const RecordingBodies::Call& call) {
  if (const auto* list = std::get_if<tw::run::HistoryListArgs>(&call.args)) {
    const json* limit = args.contains("limit") ? &args["limit"] : nullptr;
    const uint64_t expected = (limit == nullptr || limit->is_null()) ? 50 : limit->get<uint64_t>();
    if (list->limit != expected) broken(command, args, "limit read wrongly");
  }
  if (const auto* del = std::get_if<tw::run::HistoryDeleteArgs>(&call.args)) {
    const bool absent = !args.contains("id") || args["id"].is_null();
    if (absent != !del->id.has_value()) broken(command, args, "id presence read wrongly");
    if (del->id && *del->id != args["id"].get<int64_t>()) broken(command, args, "id read wrongly");
  }
}

void run_one(std::string_view command_name, const json& args) {
  const tw::run::Command* command = tw::run::find_command(command_name);
  if (command == nullptr) broken(command_name, args, "not in the table");
  RecordingBodies bodies;
  auto answer = command->run(bodies, args);
  if (answer.has_value()) {
    if (bodies.calls.size() != 1 || bodies.calls[0].body != command->name) broken(command->name, args, "wrong body");
    if (!answer->is_null()) broken(command->name, args, "answer changed");
    check_read(command->name, args, bodies.calls[0]);
    return;
  }
  if (!bodies.calls.empty()) broken(command->name, args, "rejected after the body ran");
  const std::string& text = answer.error();
  const std::string named = " for command " + std::string(command->name);
  if (!text.starts_with("invalid argument") || text.find(named) == std::string::npos)
    broken(command->name, args, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const auto table = tw::run::commands();
  const tw::run::Command& command = table[in.next() % table.size()];
  if (in.next() % 2 == 0) {
    run_one(command.name, arguments(in));
    return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 2),
                              size - std::min<size_t>(size, 2));
  json args = json::parse(text, nullptr, false);
  run_one(command.name, args.is_discarded() ? json::object() : args);
  return 0;
}
