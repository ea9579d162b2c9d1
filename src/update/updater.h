#pragma once
// The updater: asks the update endpoint for the release manifest, compares its version with
// the running one, and installs a newer package: downloaded beside the installed folder,
// its minisign signature checked against the build's public key before anything is
// unpacked, unpacked into a staging folder, and swapped with the installed folder in one
// atomic rename. Any failure leaves the installed folder as it was. The old version stays
// beside it until the new one has started (restart.h).
//
// Blocking calls meant for a runtime task; separate calls share nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "update/install.h"
#include "update/limits.h"

namespace tw::update {

struct Settings {
  std::string endpoint;         // the manifest's address
  std::string pubkey;           // minisign public key file, base64 on one line
  std::string current_version;  // the running version
  Limits limits{};              // on what the endpoint sends; tests lower them
  // The only certificate authorities trusted for https (a PEM file); empty, as in the
  // program: the system's. Tests name their own.
  std::string ca_file{};
};

struct Offer {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
};

// The newer version the endpoint offers, or nothing when it offers none newer. Fails with
// "update endpoint did not respond with a successful status code", the HTTP client's text
// when no answer comes, a text of ours for a manifest or notes past their limits, or the
// manifest or version reader's text. An offer that could not be installed fails too: the
// installed folder (`folder`; nothing: the running executable's, when it is an installed
// layout) is not writable by this user, or this version was installed and undone before
// this start (remember_undone). Throws nothing.
Result<std::optional<Offer>> check(const Settings& settings,
                                   const std::optional<std::filesystem::path>& folder = {});

// An update to `version` that was put back before this start, and why (the page's text).
// From then on that version is not offered again in this run.
void remember_undone(std::string version, std::string text);

// The steps of an install, in order; the hook runs after each.
enum class Step { Downloaded, Verified, Extracted, Checked, Swapped };

struct InstallOptions {
  // The installed folder; nothing: the folder of the running executable, which must be an
  // installed layout.
  std::optional<std::filesystem::path> folder;
  // A failure it returns stops the install there, undoing what was done (tests).
  std::function<Result<void>(Step)> after_step;
};

// What an install hands to the restart: the new version in the installed folder, the old
// one in a folder beside it, and the lock that keeps both from the sweep of leftovers.
struct Installed {
  std::filesystem::path program;   // the installed executable, the new version's
  std::filesystem::path previous;  // the old version's folder
  FolderLock lock;
  std::string version, previous_version;
  std::chrono::milliseconds start_limit{};
};

// Checks again, then downloads, verifies and installs the offered package: its signature's
// trusted comment must name the offered version, and the new program must be executable
// in place, or the old folder is swapped back. One install at a time in the process (and
// per installed folder): a call while another runs fails at once. First removes what
// earlier attempts that ended left beside the installed folder. Fails with "no update
// available" when nothing newer is offered, "Download request failed with status: {}"
// for an unsuccessful download, or a text of ours for every other failure (check's among
// them); then the installed folder is untouched and nothing of the attempt is left beside
// it. Throws nothing.
Result<Installed> install(const Settings& settings, const InstallOptions& options = {});

}  // namespace tw::update
