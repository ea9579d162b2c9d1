#include "models/models.h"

#include <gtest/gtest.h>

#include "models/model_env.h"

namespace tw::models {
namespace {

TEST(Catalogue, RegistryEntriesInListingOrder) {
  struct Row {
    const char* id;
    const char* file_name;
    std::uint64_t size;
    bool multilingual;
  };
  const Row rows[] = {
      {"base.en-q5", "ggml-base.en-q5_1.bin", 59721011, false},
      {"small.en-q5", "ggml-small.en-q5_1.bin", 190098681, false},
      {"small-q5", "ggml-small-q5_1.bin", 190085487, true},
      {"nb-whisper-small", "nb-whisper-small-ggml.bin", 487601984, true},
      {"large-v3-turbo-q5", "ggml-large-v3-turbo-q5_0.bin", 574041195, true},
  };
  ASSERT_EQ(REGISTRY.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& entry = REGISTRY[i];
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(entry.id, rows[i].id);
    EXPECT_EQ(entry.file_name, rows[i].file_name);
    EXPECT_EQ(entry.size_bytes, rows[i].size);
    EXPECT_EQ(entry.multilingual, rows[i].multilingual);
    ASSERT_EQ(entry.sha256.size(), 64u);
    for (char c : entry.sha256) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    EXPECT_TRUE(entry.download_url.starts_with("https://"));
    if (entry.id != "nb-whisper-small") {
      EXPECT_TRUE(entry.download_url.ends_with("/whisper.cpp/resolve/main/" + std::string(entry.file_name)));
    }
  }
  EXPECT_EQ(by_id("nb-whisper-small")->download_url,
            "https://huggingface.co/NbAiLab/nb-whisper-small/resolve/main/ggml-model.bin");
  EXPECT_EQ(by_id("base.en-q5")->display_name, "Base (English, bundled)");
  EXPECT_EQ(by_id("nb-whisper-small")->display_name, "NB-Vadader Small (norsk)");
}

TEST(Catalogue, ByIdMatchesExactly) {
  EXPECT_EQ(by_id("small-q5"), &REGISTRY[2]);
  EXPECT_EQ(by_id("Small-q5"), nullptr);
  EXPECT_EQ(by_id(" small-q5"), nullptr);
  EXPECT_EQ(by_id(""), nullptr);
  EXPECT_EQ(by_id(std::string_view("small-q5\0", 9)), nullptr);
}

TEST(Catalogue, RecommendationByLanguageThenTier) {
  struct Case {
    const char* tier;
    const char* language;
    const char* expected;
  };
  const Case cases[] = {
      {"cpu-weak", "auto", "small-q5"},
      {"cpu-weak", "  English  ", "base.en-q5"},
      {"cpu-weak", "\u00a0en\t\n", "base.en-q5"},
      {"nvidia", "NO", "nb-whisper-small"},
      {"apple-silicon", "norsk", "nb-whisper-small"},
      {"cpu-weak", "Norwegian", "nb-whisper-small"},
      {"cpu-typical", "nb", "nb-whisper-small"},
      {"cpu-typical", "nn", "nb-whisper-small"},
      {"cpu-typical", "nob", "nb-whisper-small"},
      {"cpu-typical", "nno", "nb-whisper-small"},
      {"cpu-typical", "no-NO", "small-q5"},
      {"Apple-Silicon", "en", "small.en-q5"},
      {"nvidia ", "en", "small.en-q5"},
      {"cpu-typical", "", "small-q5"},
      {"cpu-typical", "en", "small.en-q5"},
      {"", "en", "small.en-q5"},
      {"apple-silicon", "EN", "large-v3-turbo-q5"},
      {"nvidia", "de", "large-v3-turbo-q5"},
      {"nvidia", "auto", "large-v3-turbo-q5"},
      {"cpu-typical", "de", "small-q5"},
      {"cpu-typical", "ENGLİSH", "small-q5"},  // only ASCII capitals are lowered
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recommend_model(c.tier, c.language), c.expected) << c.tier << " / " << c.language;
  }
}

TEST(Catalogue, EnglishOnlyConflict) {
  struct Case {
    const char* model;
    const char* language;
    bool conflict;
  };
  const Case cases[] = {
      {"base.en-q5", " EN ", false},   {"base.en-q5", "no", true},       {"base.en-q5", "", false},
      {"base.en-q5", "Auto", false},   {"base.en-q5", "english", false}, {"small.en-q5", "de", true},
      {"small-q5", "de", false},       {"nope", "de", false},            {"Base.en-q5", "de", false},
      {"large-v3-turbo-q5", "no", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(english_only_model_conflict(c.model, c.language), c.conflict) << c.model << " / " << c.language;
  }
}

class CatalogueList : public tw::testing::ModelEnv {};

TEST_F(CatalogueList, RecommendedFollowsTheTierAlone) {
  struct Case {
    const char* tier;
    const char* recommended;
  };
  const Case cases[] = {{"nvidia", "large-v3-turbo-q5"}, {"apple-silicon", "large-v3-turbo-q5"},
                        {"cpu-weak", "base.en-q5"},       {"cpu-typical", "small.en-q5"},
                        {"NVIDIA", "small.en-q5"},        {"", "small.en-q5"}};
  for (const auto& c : cases) {
    auto rows = list("nb-whisper-small", c.tier, dev_dir());
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(rows[i].id, REGISTRY[i].id);
      EXPECT_EQ(rows[i].recommended, rows[i].id == c.recommended) << c.tier << " " << rows[i].id;
    }
  }
}

TEST_F(CatalogueList, DownloadedAndActiveReflectTheDisk) {
  put(user_dir() / "ggml-small-q5_1.bin", "x");
  put(dev_dir() / "ggml-base.en-q5_1.bin", "x");
  put(user_dir() / "ggml-large-v3-turbo-q5_0.bin.partial", "x");
  auto rows = list("small-q5", "cpu-typical", dev_dir());
  const bool downloaded[] = {true, false, true, false, false};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i].downloaded, downloaded[i]) << rows[i].id;
    EXPECT_EQ(rows[i].active, rows[i].id == "small-q5");
  }
  for (const auto& r : list("not-in-catalogue", "cpu-typical", dev_dir())) EXPECT_FALSE(r.active);

  put(root() / "forced.bin", "x");
  ::setenv("TW_MODEL_PATH", (root() / "forced.bin").c_str(), 1);
  for (const auto& r : list("small-q5", "cpu-typical", dev_dir())) EXPECT_TRUE(r.downloaded) << r.id;
}

TEST(CatalogueJson, EntryKeysInRecordOrder) {
  ModelListEntry e{"small-q5", "Small (multilingual)", 190085487, true, false, true, false};
  EXPECT_EQ(to_json(e).dump(),
            R"j({"id":"small-q5","displayName":"Small (multilingual)","sizeBytes":190085487,)j"
            R"j("multilingual":true,"recommended":false,"downloaded":true,"active":false})j");
  EXPECT_EQ(to_json(std::vector<ModelListEntry>{e, e}).size(), 2u);
}

}  // namespace
}  // namespace tw::models
