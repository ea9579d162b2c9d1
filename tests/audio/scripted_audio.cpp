#include "audio/scripted_audio.h"

#include <chrono>

namespace tw::testing {

namespace {

using Shared = ScriptedAudio::Shared;

class Stream final : public platform::InputStream {
 public:
  Stream(std::shared_ptr<Shared> s, std::string name, std::optional<std::string> play_error,
         platform::DataCallback data, platform::ErrorCallback error)
      : s_(std::move(s)), name_(std::move(name)), play_error_(std::move(play_error)),
        data_(std::move(data)), error_(std::move(error)) {
    std::lock_guard lk(s_->mu);
    s_->log.push_back("build " + name_);
  }
  ~Stream() override {
    std::lock_guard lk(s_->mu);
    s_->log.push_back("close " + name_);
    if (playing_) {
      --s_->open;
      s_->data = nullptr;
      s_->error = nullptr;
    }
    s_->cv.notify_all();
  }
  Result<void> play() override {
    if (play_error_) return Failure(*play_error_);
    std::lock_guard lk(s_->mu);
    s_->log.push_back("play " + name_);
    playing_ = true;
    ++s_->open;
    s_->data = std::move(data_);
    s_->error = std::move(error_);
    s_->cv.notify_all();
    return {};
  }

 private:
  std::shared_ptr<Shared> s_;
  std::string name_;
  std::optional<std::string> play_error_;
  platform::DataCallback data_;
  platform::ErrorCallback error_;
  bool playing_ = false;
};

class Device final : public platform::InputDevice {
 public:
  Device(std::shared_ptr<Shared> s, ScriptedDevice d) : s_(std::move(s)), d_(std::move(d)) {}
  Result<std::string> name() const override {
    if (d_.name_unreadable) return Failure("name unreadable");
    return d_.name;
  }
  Result<platform::InputConfig> default_input_config() const override { return d_.config; }
  Result<std::unique_ptr<platform::InputStream>> build_input_stream(
      const platform::InputConfig&, platform::DataCallback data,
      platform::ErrorCallback error) override {
    {
      std::unique_lock lk(s_->mu);
      s_->cv.wait(lk, [&] { return !s_->hold; });
    }
    if (d_.build_error) return Failure(*d_.build_error);
    return std::make_unique<Stream>(s_, d_.name, d_.play_error, std::move(data), std::move(error));
  }

 private:
  std::shared_ptr<Shared> s_;
  ScriptedDevice d_;
};

class Host final : public platform::AudioHost {
 public:
  Host(std::shared_ptr<Shared> s, std::vector<ScriptedDevice> devices,
       std::optional<std::size_t> def, std::optional<std::string> enum_error)
      : s_(std::move(s)), devices_(std::move(devices)), default_(def),
        enum_error_(std::move(enum_error)) {}
  Result<std::vector<std::unique_ptr<platform::InputDevice>>> input_devices() override {
    if (enum_error_) return Failure(*enum_error_);
    std::vector<std::unique_ptr<platform::InputDevice>> out;
    for (auto& d : devices_) out.push_back(std::make_unique<Device>(s_, d));
    return out;
  }
  std::unique_ptr<platform::InputDevice> default_input_device() override {
    if (!default_ || *default_ >= devices_.size()) return nullptr;
    return std::make_unique<Device>(s_, devices_[*default_]);
  }

 private:
  std::shared_ptr<Shared> s_;
  std::vector<ScriptedDevice> devices_;
  std::optional<std::size_t> default_;
  std::optional<std::string> enum_error_;
};

}  // namespace

platform::HostFactory ScriptedAudio::factory() {
  return [this]() -> std::unique_ptr<platform::AudioHost> {
    {
      std::lock_guard lk(shared_->mu);
      ++shared_->hosts;
    }
    return std::make_unique<Host>(shared_, devices, default_device, enumerate_error);
  };
}

void ScriptedAudio::hold_builds() {
  std::lock_guard lk(shared_->mu);
  shared_->hold = true;
}

void ScriptedAudio::release_builds() {
  std::lock_guard lk(shared_->mu);
  shared_->hold = false;
  shared_->cv.notify_all();
}

bool ScriptedAudio::feed(platform::SampleBuffer buffer) {
  std::lock_guard lk(shared_->mu);
  if (!shared_->data) return false;
  shared_->data(buffer);
  return true;
}

bool ScriptedAudio::fail(const std::string& error) {
  std::lock_guard lk(shared_->mu);
  if (!shared_->error) return false;
  shared_->error(error);
  return true;
}

bool ScriptedAudio::wait_open(int n) {
  std::unique_lock lk(shared_->mu);
  return shared_->cv.wait_for(lk, std::chrono::seconds(5), [&] { return shared_->open == n; });
}

int ScriptedAudio::hosts_made() const {
  std::lock_guard lk(shared_->mu);
  return shared_->hosts;
}

std::vector<std::string> ScriptedAudio::log() const {
  std::lock_guard lk(shared_->mu);
  return shared_->log;
}

}  // namespace tw::testing
