#include "stt/reap.h"

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "common/diag.h"
#include "common/format.h"
#include "common/text.h"
#include "platform/process.h"
#include "stt/binary.h"
#include "stt/owner.h"

namespace tw::stt {

namespace {

std::vector<std::int32_t> split_pids(std::string_view out) {
  std::vector<std::int32_t> pids;
  while (!out.empty()) {
    while (!out.empty() && text::is_ascii_space(out.front())) out.remove_prefix(1);
    std::size_t end = 0;
    while (end < out.size() && !text::is_ascii_space(out[end])) ++end;
    if (end == 0) break;
    if (auto pid = text::parse_decimal<std::int32_t>(out.substr(0, end))) pids.push_back(*pid);
    out.remove_prefix(end);
  }
  return pids;
}

// Parent process 1: the starter is gone. Otherwise only a server that carries our owner
// mark, and whose marked owner no longer runs, was left behind by us (adopted by a
// subreaper); an unmarked one may be anybody's and is left alone.
bool orphaned(std::int32_t pid) {
  proc::Command ps{"ps", {"-o", "ppid=", "-p", std::to_string(pid)}};
  auto out = proc::run(ps);
  if (!out) return false;
  if (text::trim_ascii(out->out) == "1") return true;
  auto mark = environment_value(pid, kOwnerVariable);
  return mark && !owner_alive(*mark);
}

}  // namespace

std::string sidecar_pattern(std::string_view path) {
  constexpr std::string_view kSpecial = "\\.^$|?*+()[]{}";
  std::string out = "^";
  for (char c : path) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void reap_orphan_sidecars() {
  auto bin = resolve_named_binary("whisper-server");
  if (!bin) return;
  // Processes of other users are never ours to kill.
  proc::Command pgrep{"pgrep", {"-U", std::to_string(::getuid()), "-f", sidecar_pattern(text::lossy_utf8(bin->string()))}};
  auto found = proc::run(pgrep);
  if (!found) return;
  for (std::int32_t pid : split_pids(found->out)) {
    if (!orphaned(pid)) continue;
    diag(format("reaping orphaned sidecar pid {}", pid));
    (void)proc::run(proc::Command{"kill", {std::to_string(pid)}});
  }
}

}  // namespace tw::stt
