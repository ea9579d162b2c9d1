#include "stt/reap.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "common/diag.h"
#include "common/format.h"
#include "common/text.h"
#include "platform/process.h"
#include "stt/binary.h"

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

std::optional<std::pair<dev_t, ino_t>> exe_identity(const std::string& proc_exe) {
  struct stat st;
  if (::stat(proc_exe.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// Whether the process `ppid_text` names is not a running instance of this program. An
// executable that cannot be looked at is given the benefit of the doubt.
bool parent_is_stranger(std::string_view ppid_text) {
  auto ppid = text::parse_decimal<std::int32_t>(ppid_text);
  if (!ppid || *ppid <= 0) return false;
  auto self = exe_identity("/proc/self/exe");
  auto parent = exe_identity(format("/proc/{}/exe", *ppid));
  return self && parent && *self != *parent;
}

bool orphaned(std::int32_t pid) {
  proc::Command ps{"ps", {"-o", "ppid=", "-p", std::to_string(pid)}};
  auto out = proc::run(ps);
  if (!out) return false;
  std::string_view ppid = text::trim_ascii(out->out);
  return ppid == "1" || parent_is_stranger(ppid);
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
  proc::Command pgrep{"pgrep", {"-f", sidecar_pattern(text::lossy_utf8(bin->string()))}};
  auto found = proc::run(pgrep);
  if (!found) return;
  for (std::int32_t pid : split_pids(found->out)) {
    if (!orphaned(pid)) continue;
    diag(format("reaping orphaned sidecar pid {}", pid));
    (void)proc::run(proc::Command{"kill", {std::to_string(pid)}});
  }
}

}  // namespace tw::stt
