// The release manifest reader: the forms an endpoint may serve, and every wrong shape.

#include <gtest/gtest.h>

#include "update/manifest.h"

namespace tw::update {
namespace {

TEST(Manifest, ReadsWhatTheEndpointServes) {
  auto m = read_manifest(R"({
    "version": "0.2.0", "notes": "Fixes “quotes” — and more", "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://example.org/p.tar.gz", "signature": "dW50cnVzdGVk"},
      "darwin-aarch64": {"url": "https://example.org/m.tar.gz", "signature": "c2ln", "with": 1}
    },
    "extra": [1, 2]
  })");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.2.0");
  EXPECT_EQ(m->notes, "Fixes “quotes” — and more");
  EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
  ASSERT_EQ(m->platforms.size(), 2u);
  const auto& ours = m->platforms.at(std::string(kPlatformKey));
  EXPECT_EQ(ours.url, "https://example.org/p.tar.gz");
  EXPECT_EQ(ours.signature, "dW50cnVzdGVk");
}

TEST(Manifest, NotesAndDateMayBeMissing) {
  const char* docs[] = {
      R"({"version": "1.0.0", "platforms": {}})",
      R"({"version": "1.0.0", "notes": null, "platforms": {}})",
  };
  for (const char* doc : docs) {
    auto m = read_manifest(doc);
    ASSERT_TRUE(m) << doc << ": " << m.error();
    EXPECT_EQ(m->notes, std::nullopt) << doc;
    EXPECT_EQ(m->pub_date, "") << doc;
    EXPECT_TRUE(m->platforms.empty());
  }
  auto empty_notes = read_manifest(R"({"version": "1.0.0", "notes": "", "platforms": {}})");
  ASSERT_TRUE(empty_notes);
  EXPECT_EQ(empty_notes->notes, "");  // empty notes are notes, not none
}

TEST(Manifest, RefusesWrongShapes) {
  struct Case {
    const char* json;
    const char* refusal;
  };
  const Case cases[] = {
      {"", "is not valid JSON"},
      {"<html>502 Bad Gateway</html>", "is not valid JSON"},
      {R"({"version": "1.0.0", "platforms": {})", "is not valid JSON"},
      {R"({"version": "1.0.0", "platforms": {}} trailing)", "is not valid JSON"},
      {"\"\xff\"", "is not valid JSON"},
      {R"(["1.0.0"])", "is not a JSON object"},
      {"null", "is not a JSON object"},
      {R"({"platforms": {}})", "no \"version\" string"},
      {R"({"version": 1, "platforms": {}})", "no \"version\" string"},
      {R"({"version": null, "platforms": {}})", "no \"version\" string"},
      {R"({"version": "1.0.0", "notes": 3, "platforms": {}})", "\"notes\" that are neither"},
      {R"({"version": "1.0.0", "notes": ["a"], "platforms": {}})", "\"notes\" that are neither"},
      {R"({"version": "1.0.0", "pub_date": null, "platforms": {}})", "\"pub_date\" that is not"},
      {R"({"version": "1.0.0"})", "no \"platforms\" object"},
      {R"({"version": "1.0.0", "platforms": []})", "no \"platforms\" object"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": "https://x"}})",
       "platform \"linux-x86_64\" that is not an object"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "platform \"linux-x86_64\" without a \"url\" string"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": 5, "signature": "s"}}})",
       "without a \"url\" string"},
      {R"({"version": "1.0.0", "platforms": {"a\nb": {"url": "u"}}})",
       "platform \"a\\nb\" without a \"signature\" string"},
  };
  for (const auto& c : cases) {
    auto m = read_manifest(c.json);
    ASSERT_FALSE(m) << c.json;
    EXPECT_NE(m.error().find(c.refusal), std::string::npos) << c.json << " gave: " << m.error();
    EXPECT_EQ(m.error().rfind("the update manifest ", 0), 0u) << m.error();
  }
}

}  // namespace
}  // namespace tw::update
