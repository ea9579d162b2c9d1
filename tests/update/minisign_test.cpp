// The verifier against keys and signatures of the real minisign program: what minisign
// signed is accepted in both algorithms, and every tampering is refused by us and by
// minisign itself (so each case really is a broken signature, not a broken test).

#include <sodium.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include "platform/process.h"
#include "update/minisign.h"

namespace tw::update {
namespace {

namespace fs = std::filesystem;
using Algorithm = Signature::Algorithm;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::string from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL), 0);
  out.resize(len);
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string package_bytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// minisign run in the test's folder; -W keys need no password, so nothing is asked.
class Minisign : public ::testing::Test {
 public:
  tw::testing::TempDir dir{"tw-minisign"};

  proc::Output run(std::vector<std::string> args) {
    proc::Command cmd{.program = TW_MINISIGN, .args = std::move(args)};
    auto out = proc::run(cmd, std::chrono::seconds(30));
    EXPECT_TRUE(out) << (out ? "" : out.error()) << " (minisign missing? scripts/bootstrap installs it)";
    return out ? *out : proc::Output{};
  }

  // A fresh key pair <name>.pub / <name>.sec.
  void make_key(const std::string& name) {
    auto out = run({"-G", "-W", "-p", (dir / (name + ".pub")).string(), "-s", (dir / (name + ".sec")).string()});
    ASSERT_TRUE(out.status.success()) << out.err;
  }

  // The .minisig text of `package` signed with key `name`: ED unless `legacy`.
  std::string sign(const std::string& name, const std::string& package, bool legacy,
                   const std::string& comment = "timestamp:1 file:package.tar.gz") {
    const fs::path file = dir / "package.tar.gz", sig = dir / "signed.minisig";
    write_text(file, package);
    std::vector<std::string> args{"-S", "-s", (dir / (name + ".sec")).string(), "-m", file.string(),
                                  "-x", sig.string(), "-t", comment};
    if (legacy) args.push_back("-l");
    auto out = run(args);
    EXPECT_TRUE(out.status.success()) << out.err;
    return read_text(sig);
  }

  bool minisign_accepts(const std::string& name, const std::string& package, const std::string& sig_text) {
    const fs::path file = dir / "checked.tar.gz", sig = dir / "checked.minisig";
    write_text(file, package);
    write_text(sig, sig_text);
    return run({"-V", "-q", "-p", (dir / (name + ".pub")).string(), "-m", file.string(), "-x", sig.string()})
        .status.success();
  }

  // Our verdict on `package` against key `name` and the signature text.
  Result<void> verify(const std::string& name, const std::string& package, const std::string& sig_text) {
    const fs::path file = dir / "verified.tar.gz";
    write_text(file, package);
    auto key = read_public_key(read_text(dir / (name + ".pub")));
    if (!key) return fail(key.error());
    auto sig = read_signature(sig_text);
    if (!sig) return fail(sig.error());
    return verify_file(*key, *sig, file);
  }
};

TEST_F(Minisign, AcceptsBothAlgorithmsInBothForms) {
  make_key("maker");
  const std::string pub = read_text(dir / "maker.pub");
  auto from_file = read_public_key(pub);
  auto from_setting = read_public_key_setting(to_base64(pub) + "\n");
  ASSERT_TRUE(from_file) << from_file.error();
  ASSERT_TRUE(from_setting) << from_setting.error();
  EXPECT_EQ(from_file->key, from_setting->key);
  EXPECT_EQ(from_file->key_id, from_setting->key_id);

  // Sizes around the reader's 64 KiB piece, and the empty package.
  for (size_t size : {0, 1, 65535, 65536, 65537, 200003}) {
    for (bool legacy : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "size " << size << (legacy ? " Ed" : " ED"));
      const std::string package = package_bytes(size, static_cast<unsigned>(size));
      const std::string text = sign("maker", package, legacy, "timestamp:7\tfile:x ✓");
      auto sig = read_signature_setting(to_base64(text));
      ASSERT_TRUE(sig) << sig.error();
      EXPECT_EQ(sig->algorithm, legacy ? Algorithm::Ed : Algorithm::ED);
      EXPECT_EQ(sig->trusted_comment, "timestamp:7\tfile:x ✓");
      write_text(dir / "package.tar.gz", package);
      auto ok = verify_file(*from_setting, *sig, dir / "package.tar.gz");
      EXPECT_TRUE(ok) << ok.error();
    }
  }
}

// Every case edits a good package or its signature text; lines[1] is the signature line,
// lines[2] the trusted comment, lines[3] the global signature.
struct Tampering {
  const char* name;
  std::function<void(std::string& package, std::vector<std::string>& lines, Minisign& t, bool legacy)> edit;
  const char* refusal;
};

void set_signature_bytes(std::vector<std::string>& lines, size_t at, std::string_view bytes) {
  std::string bin = from_base64(lines[1]);
  bin.replace(at, bytes.size(), bytes);
  lines[1] = to_base64(bin);
}

TEST_F(Minisign, RefusesEveryTampering) {
  make_key("maker");
  make_key("stranger");
  const std::string original = package_bytes(4096, 1);
  const std::vector<Tampering> cases = {
      {"one byte of the package changed", [](auto& p, auto&, auto&, bool) { p[2048] ^= 0x01; },
       "signature does not match"},
      {"a byte added to the package", [](auto& p, auto&, auto&, bool) { p += '\0'; }, "signature does not match"},
      {"signed by another key",
       [](auto& p, auto& l, auto& t, bool legacy) { l = split_lines(t.sign("stranger", p, legacy)); },
       "made with another key"},
      {"another key's signature under our key id",
       [](auto& p, auto& l, auto& t, bool legacy) {
         const std::string ours = from_base64(split_lines(t.sign("maker", p, legacy))[1]).substr(2, 8);
         l = split_lines(t.sign("stranger", p, legacy));
         set_signature_bytes(l, 2, ours);
       },
       "signature does not match"},
      {"trusted comment changed", [](auto&, auto& l, auto&, bool) { l[2] = "trusted comment: timestamp:2 file:other"; },
       "trusted comment does not match"},
      {"trusted comment and global signature of another package's signature",
       [](auto&, auto& l, auto& t, bool legacy) {
         const auto other = split_lines(t.sign("maker", package_bytes(10, 2), legacy, "file:other"));
         l[2] = other[2];
         l[3] = other[3];
       },
       "trusted comment does not match"},
      {"algorithm switched", [](auto&, auto& l, auto&, bool legacy) { set_signature_bytes(l, 0, legacy ? "ED" : "Ed"); },
       "signature does not match"},
  };
  for (bool legacy : {false, true}) {
    const std::string good = sign("maker", original, legacy);
    ASSERT_TRUE(verify("maker", original, good));
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (legacy ? " (Ed)" : " (ED)"));
      std::string package = original;
      std::vector<std::string> lines = split_lines(good);
      c.edit(package, lines, *this, legacy);
      const std::string text = join_lines(lines);
      EXPECT_FALSE(minisign_accepts("maker", package, text));
      auto verdict = verify("maker", package, text);
      ASSERT_FALSE(verdict);
      EXPECT_NE(verdict.error().find(c.refusal), std::string::npos) << verdict.error();
    }
  }
}

using Edits = std::vector<std::pair<const char*, std::function<void(std::vector<std::string>&)>>>;

// Each edit of the file's lines makes `reader` refuse it with a text holding `refusal`.
template <class Reader>
void expect_each_refused(const std::string& file, const Edits& edits, Reader reader, std::string_view refusal) {
  for (const auto& [name, edit] : edits) {
    auto lines = split_lines(file);
    edit(lines);
    auto read = reader(join_lines(lines));
    ASSERT_FALSE(read) << name;
    EXPECT_NE(read.error().find(refusal), std::string::npos) << name << ": " << read.error();
  }
}

// Lines that minisign writes but that reach us damaged never get as far as the check.
TEST_F(Minisign, ReadersRefuseDamagedFiles) {
  make_key("maker");
  const std::string pub = read_text(dir / "maker.pub");
  const std::string sig = sign("maker", "package", false);

  // Every truncation, except of the last line end alone, is refused.
  for (size_t n = 0; n + 1 < sig.size(); ++n)
    EXPECT_FALSE(read_signature(sig.substr(0, n))) << "cut at " << n;
  for (size_t n = 0; n + 1 < pub.size(); ++n) EXPECT_FALSE(read_public_key(pub.substr(0, n))) << "cut at " << n;
  EXPECT_TRUE(read_signature(sig.substr(0, sig.size() - 1)));
  EXPECT_TRUE(read_public_key(pub.substr(0, pub.size() - 1)));

  const Edits sig_edits = {
      {"signature line not base64", [](auto& l) { l[1][20] = '!'; }},
      {"global signature line not base64", [](auto& l) { l[3][5] = '*'; }},
      {"padding dropped", [](auto& l) { l[3].resize(l[3].size() - 2); }},
      {"signature line longer", [](auto& l) { l[1] += "AAAA"; }},
      {"signature line shorter", [](auto& l) { l[1] = to_base64(from_base64(l[1]).substr(0, 73)); }},
      {"unknown algorithm", [](auto& l) { set_signature_bytes(l, 0, "Xy"); }},
      {"no untrusted comment", [](auto& l) { l[0] = "comment: signature"; }},
      {"no trusted comment prefix", [](auto& l) { l[2] = "timestamp:1 file:package.tar.gz"; }},
      {"a fifth line", [](auto& l) { l.push_back("AAAA"); }},
      {"lines swapped", [](auto& l) { std::swap(l[1], l[3]); }},
  };
  expect_each_refused(sig, sig_edits, read_signature, "signature is unreadable");

  const Edits key_edits = {
      {"key line not base64", [](auto& l) { l[1][3] = '#'; }},
      {"key line shorter", [](auto& l) { l[1] = to_base64(from_base64(l[1]).substr(0, 41)); }},
      {"not an Ed25519 key", [](auto& l) { l[1] = to_base64("ED" + from_base64(l[1]).substr(2)); }},
      {"no untrusted comment", [](auto& l) { l.erase(l.begin()); }},
  };
  expect_each_refused(pub, key_edits, read_public_key, "not a minisign public key");

  EXPECT_FALSE(read_public_key_setting(to_base64(pub).substr(1)));
  EXPECT_FALSE(read_public_key_setting(""));
  EXPECT_FALSE(read_signature_setting(to_base64(sig) + "%"));
  EXPECT_FALSE(read_signature_setting(sig));  // the file text itself, not its base64
}

TEST_F(Minisign, AcceptsCarriageReturnLineEnds) {
  make_key("maker");
  std::string sig = sign("maker", "package", false), pub = read_text(dir / "maker.pub");
  const auto crlf = [](const std::string& s) {
    std::string out;
    for (const auto& l : split_lines(s)) out += l + "\r\n";
    return out;
  };
  auto key = read_public_key(crlf(pub));
  auto read = read_signature(crlf(sig));
  ASSERT_TRUE(key) << key.error();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->trusted_comment, "timestamp:1 file:package.tar.gz");
  write_text(dir / "p", "package");
  EXPECT_TRUE(verify_file(*key, *read, dir / "p"));
}

TEST_F(Minisign, UnreadablePackageIsRefusedWithItsPath) {
  make_key("maker");
  auto key = read_public_key(read_text(dir / "maker.pub"));
  auto sig = read_signature(sign("maker", "package", false));
  ASSERT_TRUE(key && sig);
  for (const fs::path& p : {dir / "missing.tar.gz", dir.path()}) {
    auto verdict = verify_file(*key, *sig, p);
    ASSERT_FALSE(verdict);
    EXPECT_NE(verdict.error().find(p.string()), std::string::npos) << verdict.error();
  }
}

}  // namespace
}  // namespace tw::update
