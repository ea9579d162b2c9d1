#include "update/updater.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "common/diag.h"
#include "common/format.h"
#include "platform/http.h"
#include "update/download.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"

namespace tw::update {

namespace fs = std::filesystem;

namespace {

struct Found {
  Offer offer;
  Manifest manifest;
};

Result<Manifest> fetch_manifest(const Settings& settings) {
  const Limits& limits = settings.limits;
  if (settings.endpoint.empty()) return Failure("no update endpoint is configured");
  auto response = get_bounded(
      settings.endpoint, "application/json", limits.manifest_bytes,
      format("the update manifest is larger than {}, the most this program accepts", size_text(limits.manifest_bytes)),
      settings.ca_file);
  if (!response) return Failure(response.error());
  if (response->status < 200 || response->status > 299)
    return Failure("update endpoint did not respond with a successful status code");
  auto manifest = read_manifest(response->body);
  if (manifest && manifest->notes && manifest->notes->size() > limits.notes_bytes)
    return Failure(format("the update's release notes are longer than {}, the most this program accepts",
                          size_text(limits.notes_bytes)));
  return manifest;
}

struct Undone {
  std::string version, text;
};
std::mutex g_undone_mu;
std::optional<Undone> g_undone;

// A version that was installed and put back is not offered again: it would fail the same way.
Result<void> check_not_undone(const std::string& version) {
  std::lock_guard lock(g_undone_mu);
  if (g_undone && g_undone->version == version) return Failure(g_undone->text);
  return {};
}

Result<std::optional<Found>> find_newer(const Settings& settings) {
  auto manifest = fetch_manifest(settings);
  if (!manifest) return Failure(manifest.error());
  auto offered = parse_version(manifest->version);
  if (!offered) return Failure(format("the update manifest's version is unreadable: {}", offered.error()));
  auto running = parse_version(settings.current_version);
  if (!running) return Failure(format("the running version is unreadable: {}", running.error()));
  if (!is_newer(*offered, *running)) return std::optional<Found>();
  if (auto undone = check_not_undone(manifest->version); !undone) return Failure(undone.error());
  Offer offer{.version = manifest->version, .current_version = settings.current_version, .notes = manifest->notes};
  return std::optional<Found>(Found{std::move(offer), std::move(*manifest)});
}

Result<void> after(const InstallOptions& options, Step step) {
  return options.after_step ? options.after_step(step) : Result<void>();
}

// A signature says nothing of the version unless its trusted comment names it; without
// that an older release the maker really signed could be offered as a newer one.
Result<void> check_signed_version(const Signature& signature, const std::string& offered) {
  if (signed_version(signature.trusted_comment) != offered)
    return Failure(format("the update package is not signed for the offered version {}", offered));
  return {};
}

// The verified package unpacked and checked in a staging folder beside `folder`.
Result<OwnedPath> stage(const fs::path& folder, const Found& found, const PlatformEntry& entry, const PublicKey& key,
                        const Signature& signature, const Settings& settings, const InstallOptions& options) {
  auto package = download(entry.url, folder.parent_path(), settings.limits, settings.ca_file);
  if (!package) return Failure(package.error());
  if (auto r = after(options, Step::Downloaded); !r) return Failure(r.error());
  if (auto ok = verify_file(key, signature, package->path(), settings.limits.legacy_signature_bytes); !ok)
    return Failure(ok.error());
  if (auto ok = check_signed_version(signature, found.offer.version); !ok) return Failure(ok.error());
  if (auto r = after(options, Step::Verified); !r) return Failure(r.error());
  auto staging = make_staging(folder);
  if (!staging) return Failure(staging.error());
  if (auto r = extract(package->path(), staging->path(), settings.limits.unpacked_bytes); !r)
    return Failure(r.error());
  if (auto r = after(options, Step::Extracted); !r) return Failure(r.error());
  if (auto r = check_staging(staging->path()); !r) return Failure(r.error());
  if (auto r = after(options, Step::Checked); !r) return Failure(r.error());
  return staging;
}

// Swaps the staged version in and makes sure the kernel will execute its program there;
// a failure after the swap swaps the old one back. The staging folder holds the old
// version after a success (the caller keeps it) and the new one after a failure (it goes
// with `staging`).
Result<void> swap_in(const fs::path& folder, OwnedPath& staging, const InstallOptions& options) {
  if (auto r = exchange(staging.path(), folder); !r) return r;
  auto r = after(options, Step::Swapped);
  if (r) {
    if (auto runs = check_executable(folder / kProgramName); !runs)
      r = Failure(format("the new version's program cannot be executed, so the old version stays: {}", runs.error()));
  }
  if (!r) {
    if (auto back = exchange(staging.path(), folder); !back)
      diag(format("the old version could not be put back: {}", back.error()));
    return r;
  }
  return {};
}

Result<fs::path> folder_of(const std::optional<fs::path>& given) {
  return given ? Result<fs::path>(*given) : installed_folder();
}

Result<Installed> install_found(const Found& found, const Settings& settings, const InstallOptions& options) {
  auto entry = found.manifest.platforms.find(std::string(kPlatformKey));
  if (entry == found.manifest.platforms.end())
    return Failure(format("the update offers no package for {}", kPlatformKey));
  if (settings.pubkey.empty()) return Failure("this build has no update public key, so no update can be verified");
  auto key = read_public_key_setting(settings.pubkey);
  if (!key) return Failure(format("the update public key of this build is unreadable: {}", key.error()));
  auto signature = read_signature_setting(entry->second.signature);
  if (!signature) return Failure(signature.error());
  auto folder = folder_of(options.folder);
  if (!folder) return Failure(folder.error());
  if (auto writable = check_writable(*folder); !writable) return Failure(writable.error());
  auto lock = lock_beside(*folder, false);
  if (!lock) return Failure(lock.error());
  sweep_leftovers(*folder);

  auto staging = stage(*folder, found, entry->second, *key, *signature, settings, options);
  if (!staging) return Failure(staging.error());
  if (auto r = swap_in(*folder, *staging, options); !r) return Failure(r.error());
  return Installed{.program = *folder / kProgramName,
                   .previous = staging->release(),
                   .lock = std::move(*lock),
                   .version = found.offer.version,
                   .previous_version = settings.current_version,
                   .start_limit = settings.limits.start_limit};
}

// Nothing thrown below (an allocation that fails, a hook that throws) leaves the updater;
// what was made of the attempt goes with the unwinding.
template <class T, class Body>
Result<T> without_exceptions(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Failure("the update ran out of memory");
  } catch (const std::exception& e) {
    return Failure(format("the update failed: {}", e.what()));
  } catch (...) {
    return Failure("the update failed");
  }
}

std::atomic<bool> g_installing{false};

}  // namespace

Result<std::optional<Offer>> check(const Settings& settings, const std::optional<fs::path>& folder) {
  return without_exceptions<std::optional<Offer>>([&]() -> Result<std::optional<Offer>> {
    auto found = find_newer(settings);
    if (!found) return Failure(found.error());
    if (!*found) return std::optional<Offer>();
    // A copy that is no installed layout hears so from the install.
    if (auto installed = folder_of(folder))
      if (auto writable = check_writable(*installed); !writable) return Failure(writable.error());
    return std::optional<Offer>((*found)->offer);
  });
}

void remember_undone(std::string version, std::string text) {
  std::lock_guard lock(g_undone_mu);
  g_undone = Undone{std::move(version), std::move(text)};
}

Result<Installed> install(const Settings& settings, const InstallOptions& options) {
  if (g_installing.exchange(true)) return Failure("an update is already being installed");
  auto done = without_exceptions<Installed>([&]() -> Result<Installed> {
    auto found = find_newer(settings);
    if (!found) return Failure(found.error());
    if (!*found) return Failure("no update available");
    return install_found(**found, settings, options);
  });
  g_installing = false;
  return done;
}

}  // namespace tw::update
