#include "models/models.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "models/model_env.h"

namespace tw::models {
namespace {

namespace fs = std::filesystem;

class ModelFiles : public tw::testing::ModelEnv {};

std::string not_found(const char* id, const char* file) {
  return std::string("model \"") + id + "\" (" + file +
         ") not found; download it via the Models page or run scripts/fetch-whisper-cpp.sh";
}

TEST_F(ModelFiles, ResolveLooksInUserFolderThenDevelopmentFallback) {
  auto r = resolve_model_path("small-q5", dev_dir());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), not_found("small-q5", "ggml-small-q5_1.bin"));

  put(dev_dir() / "ggml-small-q5_1.bin", "dev");
  EXPECT_EQ(resolve_model_path("small-q5", dev_dir()).value(), dev_dir() / "ggml-small-q5_1.bin");

  put(user_dir() / "ggml-small-q5_1.bin", "user");
  EXPECT_EQ(resolve_model_path("small-q5", dev_dir()).value(), user_dir() / "ggml-small-q5_1.bin");

  // Only regular files count; a partial download is not the model.
  fs::create_directories(user_dir() / "ggml-small.en-q5_1.bin");
  put(user_dir() / "ggml-small.en-q5_1.bin.partial", "x");
  EXPECT_EQ(resolve_model_path("small.en-q5", dev_dir()).error(),
            not_found("small.en-q5", "ggml-small.en-q5_1.bin"));

  EXPECT_EQ(resolve_model_path("../ggml-small-q5_1.bin", dev_dir()).error(),
            "unknown model id \"../ggml-small-q5_1.bin\"");
}

// The text sends a newcomer to a page and a script: the script must be there to run.
TEST_F(ModelFiles, TheNotFoundTextNamesAScriptOfTheSourceTree) {
  const std::string text = resolve_model_path("base.en-q5", dev_dir()).error();
  const std::size_t at = text.rfind("run scripts/");
  ASSERT_NE(at, std::string::npos) << text;
  const fs::path script = fs::path(TW_SOURCE_DIR) / text.substr(at + 4);
  EXPECT_EQ(::access(script.c_str(), X_OK), 0) << script;
}

TEST_F(ModelFiles, ResolveWithoutDataFolderSkipsToFallback) {
  drop_data_dir();
  put(dev_dir() / "ggml-base.en-q5_1.bin", "dev");
  EXPECT_EQ(resolve_model_path("base.en-q5", dev_dir()).value(), dev_dir() / "ggml-base.en-q5_1.bin");
  EXPECT_EQ(user_model_dir().error(), "no platform data directory");
}

TEST_F(ModelFiles, ModelPathVariableOverridesEverything) {
  put(root() / "real.bin", "x");
  fs::create_symlink(root() / "real.bin", root() / "link.bin");
  ::setenv("TW_MODEL_PATH", (root() / "link.bin").c_str(), 1);
  for (const char* id : {"base.en-q5", "large-v3-turbo-q5", "not-in-catalogue", ""})
    EXPECT_EQ(resolve_model_path(id, dev_dir()).value(), root() / "link.bin") << id;

  put(user_dir() / "ggml-small-q5_1.bin", "user");
  for (const char* missing : {"/nowhere/model.bin", "", "relative/missing.bin"}) {
    ::setenv("TW_MODEL_PATH", missing, 1);
    EXPECT_EQ(resolve_model_path("small-q5", dev_dir()).error(),
              std::string("TW_MODEL_PATH does not exist: ") + missing);
  }
  ::setenv("TW_MODEL_PATH", root().c_str(), 1);  // a folder is no model file
  EXPECT_FALSE(resolve_model_path("small-q5", dev_dir()));

  ::setenv("TW_MODEL_PATH", "/nowhere/\xff.bin", 1);  // not valid text: counts as unset
  EXPECT_EQ(resolve_model_path("small-q5", dev_dir()).value(), user_dir() / "ggml-small-q5_1.bin");
}

TEST_F(ModelFiles, UserModelDirUnderDataFolder) {
  EXPECT_EQ(user_model_dir().value(), root() / "data" / "tavlo-whisper" / "models");
  EXPECT_FALSE(fs::exists(root() / "data"));  // looked up, not created
}

TEST_F(ModelFiles, DeleteChecksInOrder) {
  put(user_dir() / "ggml-small-q5_1.bin", "x");
  struct Case {
    const char* id;
    const char* active;
    const char* error;
  };
  const Case cases[] = {
      {"small-q5", "small-q5", "cannot delete the active model; select another model first"},
      {"custom", "custom", "cannot delete the active model; select another model first"},
      {"custom", "small-q5", "unknown model id \"custom\""},
      {"Small-q5", "base.en-q5", "unknown model id \"Small-q5\""},
      {"base.en-q5", "small-q5", "model base.en-q5 is not in the user model directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(delete_model(c.id, c.active).error(), c.error) << c.id;
  EXPECT_TRUE(fs::exists(user_dir() / "ggml-small-q5_1.bin"));

  drop_data_dir();
  EXPECT_EQ(delete_model("small-q5", "base.en-q5").error(), "no platform data directory");
}

TEST_F(ModelFiles, DeleteRemovesOnlyTheUserCopy) {
  put(user_dir() / "ggml-base.en-q5_1.bin", "user");
  put(user_dir() / "ggml-base.en-q5_1.bin.partial", "partial");
  put(dev_dir() / "ggml-base.en-q5_1.bin", "dev");
  put(root() / "forced.bin", "forced");
  ::setenv("TW_MODEL_PATH", (root() / "forced.bin").c_str(), 1);

  ASSERT_TRUE(delete_model("base.en-q5", "small-q5"));
  EXPECT_FALSE(fs::exists(user_dir() / "ggml-base.en-q5_1.bin"));
  EXPECT_TRUE(fs::exists(user_dir() / "ggml-base.en-q5_1.bin.partial"));
  EXPECT_TRUE(fs::exists(dev_dir() / "ggml-base.en-q5_1.bin"));
  EXPECT_TRUE(fs::exists(root() / "forced.bin"));

  // Neither the fallback copy nor the TW_MODEL_PATH file makes a model deletable.
  EXPECT_EQ(delete_model("base.en-q5", "small-q5").error(),
            "model base.en-q5 is not in the user model directory");
}

}  // namespace
}  // namespace tw::models
