// A stand-in for whisper-server that misbehaves on request. It takes the real command
// line ("-m <model> --host <host> --port <port>") and reads its behaviour from the model
// file, one "<key> <value>" per line:
//   exit-at-start <code>     exit at once with that status
//   no-listen                never open the port
//   start-delay-ms <n>       wait before opening the port
//   get-status <n>           status of GET "/" (default 200)
//   get-hang                 accept GET "/" but never answer
//   inference-status <n>     status of POST "/inference" (default 200)
//   inference-delay-ms <n>   wait before answering it
//   inference-body <text>    answer body (default: an echo of the request, see below)
//   stderr <text>            print this line on standard error at start (repeatable)
// Every start appends "start pid=<pid> prev=<gone|alive|none> vk=<value|unset>
// args=<args>" to "fake.log" beside the model, where prev tells whether the process that
// started before it (from "fake.pid") still exists, and "inference pid=<pid>" when a
// request to "/inference" has arrived (before any delay).
//
// The default answer is {"text": <echo>, "language": "english"} where echo is a JSON
// text {"parts": [[name, filename, content type, value or byte count], ...]} listing
// the multipart parts in the order they arrived.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

std::multimap<std::string, std::string> read_behaviour(const std::string& model) {
  std::multimap<std::string, std::string> out;
  std::ifstream in(model);
  std::string line;
  while (std::getline(in, line)) {
    auto sp = line.find(' ');
    out.emplace(line.substr(0, sp), sp == std::string::npos ? "" : line.substr(sp + 1));
  }
  return out;
}

std::string get(const std::multimap<std::string, std::string>& b, const std::string& key, std::string def = "") {
  auto it = b.find(key);
  return it == b.end() ? def : it->second;
}

void append(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  std::string l = line + "\n";
  (void)::write(fd, l.data(), l.size());
  ::close(fd);
}

void log_start(const std::string& dir, const std::vector<std::string>& args) {
  std::string prev = "none";
  std::ifstream pidfile(dir + "/fake.pid");
  long p = 0;
  if (pidfile >> p && p > 0) prev = ::kill(static_cast<pid_t>(p), 0) == 0 ? "alive" : "gone";
  const char* vk = std::getenv("GGML_VK_VISIBLE_DEVICES");
  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  append(dir + "/fake.log", "start pid=" + std::to_string(::getpid()) + " prev=" + prev +
                                " vk=" + (vk ? vk : "unset") + " args=" + joined);
  std::ofstream(dir + "/fake.pid", std::ios::trunc) << ::getpid() << "\n";
}

void serve(httplib::Server& svr, const std::multimap<std::string, std::string>& b, const std::string& dir) {
  int get_status = std::stoi(get(b, "get-status", "200"));
  bool get_hang = b.count("get-hang") > 0;
  svr.Get("/", [=](const httplib::Request&, httplib::Response& res) {
    while (get_hang) std::this_thread::sleep_for(std::chrono::seconds(1));
    res.status = get_status;
    res.set_content("fake whisper-server", "text/plain");
  });
  int status = std::stoi(get(b, "inference-status", "200"));
  int delay = std::stoi(get(b, "inference-delay-ms", "0"));
  bool has_body = b.count("inference-body") > 0;
  std::string body = get(b, "inference-body");
  svr.Post("/inference", [=](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
    // Parts in the order they arrive: name, file name, content type, then the value, or
    // for a file its size in bytes.
    std::vector<httplib::MultipartFormData> heads;
    std::vector<std::string> data;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& head) {
            heads.push_back(head);
            data.emplace_back();
            return true;
          },
          [&](const char* bytes, std::size_t len) {
            data.back().append(bytes, len);
            return true;
          });
    }
    append(dir + "/fake.log", "inference pid=" + std::to_string(::getpid()));
    nlohmann::json parts = nlohmann::json::array();
    for (std::size_t i = 0; i < heads.size(); ++i) {
      const auto& h = heads[i];
      nlohmann::json value = h.filename.empty() ? nlohmann::json(data[i]) : nlohmann::json(data[i].size());
      parts.push_back({h.name, h.filename, h.content_type, value});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    nlohmann::json echo = {{"parts", parts}};
    std::string answer = has_body ? body
                                  : nlohmann::json{{"text", " " + echo.dump() + " "}, {"language", "english"}}.dump();
    res.status = status;
    res.set_content(answer, "application/json");
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string model, host = "127.0.0.1";
  int port = 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-m") model = args[i + 1];
    if (args[i] == "--host") host = args[i + 1];
    if (args[i] == "--port") port = std::atoi(args[i + 1].c_str());
  }
  auto b = read_behaviour(model);
  std::string dir = model.find('/') == std::string::npos ? "." : model.substr(0, model.rfind('/'));
  log_start(dir, args);
  for (auto [it, end] = b.equal_range("stderr"); it != end; ++it) std::fprintf(stderr, "%s\n", it->second.c_str());
  std::fflush(stderr);
  if (b.count("exit-at-start")) return std::atoi(get(b, "exit-at-start").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(get(b, "start-delay-ms", "0"))));
  while (b.count("no-listen")) std::this_thread::sleep_for(std::chrono::seconds(1));
  httplib::Server svr;
  serve(svr, b, dir);
  return svr.listen(host.c_str(), port) ? 0 : 1;
}
