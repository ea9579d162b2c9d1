#pragma once
// Helpers for tests on the test desktop: the output of a shell command, and a pipe source
// of its own on the desktop's PulseAudio, so concurrent tests never share a FIFO.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tw::testing {

inline std::string shell_output(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

// A module-pipe-source named "tw_test_<pid>_<tag>" fed through `fifo` (which must not
// exist yet: the module makes it), unloaded again at the end.
class PipeSource {
 public:
  PipeSource(const std::string& tag, const std::filesystem::path& fifo, unsigned rate,
             unsigned channels)
      : name_("tw_test_" + std::to_string(::getpid()) + "_" + tag), fifo_(fifo) {
    module_ = shell_output("pactl load-module module-pipe-source source_name=" + name_ +
                           " file=" + fifo.string() + " format=s16le rate=" +
                           std::to_string(rate) + " channels=" + std::to_string(channels));
    while (!module_.empty() && module_.back() == '\n') module_.pop_back();
  }
  ~PipeSource() {
    if (loaded()) shell_output("pactl unload-module " + module_);
  }
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;

  bool loaded() const { return !module_.empty(); }
  const std::string& name() const { return name_; }
  const std::filesystem::path& fifo() const { return fifo_; }

 private:
  std::string name_;
  std::filesystem::path fifo_;
  std::string module_;
};

}  // namespace tw::testing
