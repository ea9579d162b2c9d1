#include "app/stage_model.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

#include "fakes/recording_app.h"
#include "models/model_env.h"

namespace tw::app {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class StageModel : public tw::testing::ModelEnv {
 protected:
  void SetUp() override {
    ModelEnv::SetUp();
    app_.set_resource_dir(root() / "resources");
  }
  fs::path source() const { return root() / "resources" / "models" / "ggml-base.en-q5_1.bin"; }
  fs::path dest() const { return user_dir() / "ggml-base.en-q5_1.bin"; }

  std::string stage() {
    CaptureStderr();
    stage_bundled_model(app_);
    return GetCapturedStderr();
  }

  tw::testing::RecordingApp app_;
};

TEST_F(StageModel, CopiesTheShippedModelWhenTheUserHasNone) {
  put(source(), "shipped model bytes");
  EXPECT_EQ(stage(), "tavlo-whisper: staged bundled model to " + dest().string() + "\n");
  EXPECT_EQ(read(dest()), "shipped model bytes");
  EXPECT_EQ(read(source()), "shipped model bytes");
}

TEST_F(StageModel, AnyExistingUserCopyIsKept) {
  put(source(), "shipped model bytes");
  put(dest(), "");
  EXPECT_EQ(stage(), "");
  EXPECT_EQ(read(dest()), "");
}

TEST_F(StageModel, DanglingLinkInPlaceOfTheUserCopyIsReplaced) {
  put(source(), "shipped model bytes");
  fs::create_directories(user_dir());
  const fs::path gone = root() / "moved-away" / "model.bin";
  fs::create_symlink(gone, dest());
  EXPECT_EQ(stage(), "tavlo-whisper: staged bundled model to " + dest().string() + "\n");
  EXPECT_FALSE(fs::is_symlink(dest()));
  EXPECT_EQ(read(dest()), "shipped model bytes");
  EXPECT_FALSE(fs::exists(gone)) << "the copy must not follow the link";

  // A link to a file the user keeps elsewhere is their copy.
  const fs::path kept = root() / "elsewhere.bin";
  put(kept, "the user's own model");
  fs::remove(dest());
  fs::create_symlink(kept, dest());
  EXPECT_EQ(stage(), "");
  EXPECT_EQ(read(dest()), "the user's own model");
}

TEST_F(StageModel, NothingToStageIsSilent) {
  EXPECT_EQ(stage(), "");  // no resource file
  EXPECT_FALSE(fs::exists(user_dir()));

  put(source(), "shipped model bytes");
  app_.set_resource_dir(std::nullopt);
  EXPECT_EQ(stage(), "");
  EXPECT_FALSE(fs::exists(user_dir()));

  app_.set_resource_dir(root() / "resources");
  drop_data_dir();
  EXPECT_EQ(stage(), "");
}

TEST_F(StageModel, FailedCopyIsReported) {
  put(source(), "shipped model bytes");
  fs::create_directories(dest());  // a folder in the way is no user copy
  const std::string prefix = "tavlo-whisper: bundled model copy failed: ";
  std::string out = stage();
  EXPECT_TRUE(out.starts_with(prefix)) << out;
  EXPECT_GT(out.size(), prefix.size() + 1);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_TRUE(fs::is_directory(dest()));
}

// A copy cut short (here by a file-size limit, as a full disk would) leaves nothing under
// the final name, where it would count as the user's copy forever; the next start stages
// the model whole.
TEST_F(StageModel, ACopyCutShortLeavesNothingAndTheNextStartStagesAgain) {
  put(source(), std::string(200000, 'm'));
  fs::create_directories(user_dir());
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  rlimit small = before;
  small.rlim_cur = 65536;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const std::string out = stage();
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(out.starts_with("tavlo-whisper: bundled model copy failed: ")) << out;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(user_dir())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});

  EXPECT_EQ(stage(), "tavlo-whisper: staged bundled model to " + dest().string() + "\n");
  EXPECT_TRUE(read(dest()) == std::string(200000, 'm')) << "a copy of " << fs::file_size(dest()) << " bytes";
}

}  // namespace
}  // namespace tw::app
