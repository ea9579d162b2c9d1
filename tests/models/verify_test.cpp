#include <gtest/gtest.h>

#include "models/model_env.h"
#include "models/models.h"
#include "models/test_server.h"

namespace tw::models {
namespace {

namespace fs = std::filesystem;

class Verify : public tw::testing::ModelEnv {};

TEST_F(Verify, Sha256OfKnownAndLargeFiles) {
  put(root() / "empty", "");
  put(root() / "abc", "abc");
  // Past one 1 MiB buffer and not a multiple of it.
  const std::string big = tw::testing::pattern_body(3 * 1048576 + 12345);
  put(root() / "big", big);
  EXPECT_EQ(file_sha256(root() / "empty").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(file_sha256(root() / "abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(file_sha256(root() / "big").value(), tw::testing::sha256_hex(big));
}

TEST_F(Verify, Sha256Failures) {
  EXPECT_EQ(file_sha256(root() / "missing").error(),
            "cannot open " + (root() / "missing").string() + ": No such file or directory");
  EXPECT_EQ(file_sha256(root()).error(), "hash read failed: Is a directory");
}

TEST_F(Verify, SizeBeforeDigest) {
  const std::string body = "model bytes";
  put(root() / "f", body);
  const std::string digest = tw::testing::sha256_hex(body);
  ModelSpec entry = REGISTRY[2];
  entry.sha256 = digest;
  entry.size_bytes = body.size();
  EXPECT_TRUE(verify_download(entry, root() / "f"));

  entry.size_bytes = 12;
  EXPECT_EQ(verify_download(entry, root() / "f").error(), "size mismatch for small-q5: got 11 bytes, expected 12");

  entry.size_bytes = body.size();
  entry.sha256 = "0000000000000000000000000000000000000000000000000000000000000000";
  EXPECT_EQ(verify_download(entry, root() / "f").error(),
            "checksum mismatch for small-q5: got " + tw::testing::sha256_hex(body) + ", expected " +
                std::string(entry.sha256));

  // The comparison is exact: an upper-case digest does not match.
  std::string upper = tw::testing::sha256_hex(body);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  entry.sha256 = upper;
  EXPECT_FALSE(verify_download(entry, root() / "f"));

  EXPECT_EQ(verify_download(entry, root() / "missing").error(), "No such file or directory");
}

}  // namespace
}  // namespace tw::models
