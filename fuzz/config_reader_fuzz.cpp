// Reads arbitrary bytes as a settings record. Whatever is accepted must survive writing
// and reading again unchanged, in both forms, and mean what the parsed value means (the
// text reader blanks some tokens of unknown values before parsing).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/config.h"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = tw::config::from_json_text(text);
  if (!config) return 0;

  const std::string compact = tw::config::to_json_compact(*config);
  if (nlohmann::json::accept(text)) {
    auto value = tw::config::from_json_value(nlohmann::json::parse(text));
    if (!value) mismatch("parsed value refused", compact, value.error());
    if (tw::config::to_json_compact(*value) != compact)
      mismatch("text and parsed value differ", compact, tw::config::to_json_compact(*value));
  }
  auto again = tw::config::from_json_text(compact);
  if (!again) mismatch("compact form unreadable", compact, again.error());
  const std::string compact_again = tw::config::to_json_compact(*again);
  if (compact_again != compact) mismatch("compact round trip differs", compact, compact_again);

  auto pretty = tw::config::to_json_pretty_checked(*config);
  if (!pretty) mismatch("pretty form refused", compact, pretty.error());
  auto from_pretty = tw::config::from_json_text(*pretty);
  if (!from_pretty) mismatch("pretty form unreadable", *pretty, from_pretty.error());
  if (tw::config::to_json_compact(*from_pretty) != compact)
    mismatch("pretty round trip differs", compact, tw::config::to_json_compact(*from_pretty));
  return 0;
}
