#include "app/model_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/recording_app.h"
#include "models/model_env.h"

namespace tw::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Commands against a temporary data folder, with stand-ins for sysctl and nvidia-smi first
// on PATH so the detected tier is known.
class ModelCommands : public tw::testing::ModelEnv {
 protected:
  void SetUp() override {
    ModelEnv::SetUp();
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    fs::create_directories(bin());
    ::setenv("PATH", (bin().string() + ":" + saved_path_).c_str(), 1);
    program("sysctl", "17179869184");
    no_gpu();
    std::lock_guard lk(config_.mu);
    config_.config.stt.active_model = "small-q5";
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ModelEnv::TearDown();
  }

  fs::path bin() const { return root() / "bin"; }
  void program(const std::string& name, const std::string& out, int code = 0) {
    put(bin() / name, "#!/bin/sh\nprintf '%s\\n' '" + out + "'\nexit " + std::to_string(code) + "\n");
    fs::permissions(bin() / name, fs::perms::owner_all);
  }
  void no_gpu() { program("nvidia-smi", "", 9); }

  config::ConfigState config_;
  tw::testing::RecordingApp app_;
  std::string saved_path_;
};

TEST_F(ModelCommands, ListModelsUsesActiveModelAndDetectedTier) {
  put(user_dir() / "ggml-small-q5_1.bin", "x");
  auto rows = list_models(config_);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_EQ((*rows)[2].dump(),
            R"j({"id":"small-q5","displayName":"Small (multilingual)","sizeBytes":190085487,)j"
            R"j("multilingual":true,"recommended":false,"downloaded":true,"active":true})j");
  EXPECT_TRUE((*rows)[1]["recommended"].get<bool>());  // cpu-typical

  program("nvidia-smi", "Tesla T4, 15360");
  rows = list_models(config_);
  EXPECT_TRUE((*rows)[4]["recommended"].get<bool>());
  EXPECT_FALSE((*rows)[1]["recommended"].get<bool>());
}

TEST_F(ModelCommands, RecommendModelAnswersTheCatalogueRow) {
  auto row = recommend_model(config_, json{{"language", " NO "}});
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["id"], "nb-whisper-small");
  EXPECT_FALSE((*row)["recommended"].get<bool>());  // the flag follows the tier alone

  program("nvidia-smi", "Tesla T4, 15360");
  row = recommend_model(config_, json{{"language", "en"}});
  EXPECT_EQ((*row)["id"], "large-v3-turbo-q5");
  EXPECT_TRUE((*row)["recommended"].get<bool>());

  no_gpu();
  program("sysctl", "4294967296");
  row = recommend_model(config_, json{{"language", "auto"}});
  EXPECT_EQ((*row)["id"], "small-q5");
  EXPECT_TRUE((*row)["active"].get<bool>());
}

TEST_F(ModelCommands, DeleteModelKeepsTheActiveOne) {
  put(user_dir() / "ggml-small-q5_1.bin", "active");
  put(user_dir() / "ggml-base.en-q5_1.bin", "other");
  EXPECT_EQ(delete_model(config_, json{{"id", "small-q5"}}).error(),
            "cannot delete the active model; select another model first");
  EXPECT_TRUE(fs::exists(user_dir() / "ggml-small-q5_1.bin"));

  auto r = delete_model(config_, json{{"id", "base.en-q5"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_FALSE(fs::exists(user_dir() / "ggml-base.en-q5_1.bin"));
  EXPECT_EQ(delete_model(config_, json{{"id", "base.en-q5"}}).error(),
            "model base.en-q5 is not in the user model directory");
}

TEST_F(ModelCommands, MissingOrMistypedArgumentsRejectBeforeTheBody) {
  put(user_dir() / "ggml-base.en-q5_1.bin", "other");
  const json bad[] = {json::object(), json{{"id", 3}}, json{{"id", nullptr}}, json{{"ID", "base.en-q5"}}};
  for (const auto& args : bad) {
    SCOPED_TRACE(args.dump());
    auto d = delete_model(config_, args);
    ASSERT_FALSE(d);
    EXPECT_NE(d.error().find("delete_model"), std::string::npos);
    EXPECT_NE(d.error().find("id"), std::string::npos);
    auto dl = download_model(app_, args);
    ASSERT_FALSE(dl);
    EXPECT_NE(dl.error().find("download_model"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(user_dir() / "ggml-base.en-q5_1.bin"));
  auto r = recommend_model(config_, json{{"language", 1}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("language"), std::string::npos);
}

TEST_F(ModelCommands, DownloadModelRefusesUnknownIds) {
  EXPECT_EQ(download_model(app_, json{{"id", "tiny"}}).error(), "unknown model id \"tiny\"");
  EXPECT_FALSE(fs::exists(user_dir()));
}

TEST_F(ModelCommands, HardwareTierAndLanguages) {
  program("nvidia-smi", "Tesla T4, 15360");
  EXPECT_EQ(get_hardware_tier()->dump(),
            R"j({"tier":"nvidia","gpu":"Tesla T4 (15360 MB)","ram":17179869184,"os":"linux"})j");
  auto langs = supported_languages();
  ASSERT_EQ(langs->size(), 24u);
  EXPECT_EQ((*langs)[0].dump(), R"({"code":"en","englishName":"English","nativeName":"English"})");
}

}  // namespace
}  // namespace tw::app
