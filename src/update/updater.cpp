#include "update/updater.h"

#include <chrono>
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

constexpr http::ClientOptions kClientOptions{.connect_timeout = std::chrono::seconds(30),
                                             .idle_timeout = std::chrono::seconds(30)};

struct Found {
  Offer offer;
  Manifest manifest;
};

Result<Manifest> fetch_manifest(const std::string& endpoint) {
  if (endpoint.empty()) return Failure("no update endpoint is configured");
  auto client = http::Client::create(kClientOptions);
  if (!client) return Failure(client.error());
  auto response = client->send({.url = endpoint,
                                .headers = {{"Accept", "application/json"}},
                                .total_timeout = std::chrono::seconds(60)});
  if (!response) return Failure(response.error());
  if (response->status < 200 || response->status > 299)
    return Failure("update endpoint did not respond with a successful status code");
  return read_manifest(response->body);
}

Result<std::optional<Found>> find_newer(const Settings& settings) {
  auto manifest = fetch_manifest(settings.endpoint);
  if (!manifest) return Failure(manifest.error());
  auto offered = parse_version(manifest->version);
  if (!offered) return Failure(format("the update manifest's version is unreadable: {}", offered.error()));
  auto running = parse_version(settings.current_version);
  if (!running) return Failure(format("the running version is unreadable: {}", running.error()));
  if (!is_newer(*offered, *running)) return std::optional<Found>();
  Offer offer{.version = manifest->version, .current_version = settings.current_version, .notes = manifest->notes};
  return std::optional<Found>(Found{std::move(offer), std::move(*manifest)});
}

Result<void> after(const InstallOptions& options, Step step) {
  return options.after_step ? options.after_step(step) : Result<void>();
}

// The verified package unpacked and checked in a staging folder beside `folder`.
Result<OwnedPath> stage(const fs::path& folder, const PlatformEntry& entry, const PublicKey& key,
                        const Signature& signature, const InstallOptions& options) {
  auto package = download(entry.url, folder.parent_path());
  if (!package) return Failure(package.error());
  if (auto r = after(options, Step::Downloaded); !r) return Failure(r.error());
  if (auto ok = verify_file(key, signature, package->path()); !ok) return Failure(ok.error());
  if (auto r = after(options, Step::Verified); !r) return Failure(r.error());
  auto staging = make_staging(folder);
  if (!staging) return Failure(staging.error());
  if (auto r = extract(package->path(), staging->path()); !r) return Failure(r.error());
  if (auto r = after(options, Step::Extracted); !r) return Failure(r.error());
  if (auto r = check_staging(staging->path()); !r) return Failure(r.error());
  if (auto r = after(options, Step::Checked); !r) return Failure(r.error());
  return staging;
}

// Swaps the staged version in; a failure after the swap swaps the old one back. The
// staging folder, which then holds the old version, goes with `staging`.
Result<void> swap_in(const fs::path& folder, OwnedPath& staging, const InstallOptions& options) {
  if (auto r = exchange(staging.path(), folder); !r) return r;
  if (auto r = after(options, Step::Swapped); !r) {
    if (auto back = exchange(staging.path(), folder); !back)
      diag(format("the old version could not be put back: {}", back.error()));
    return r;
  }
  return {};
}

Result<fs::path> install_found(const Found& found, const Settings& settings, const InstallOptions& options) {
  auto entry = found.manifest.platforms.find(std::string(kPlatformKey));
  if (entry == found.manifest.platforms.end())
    return Failure(format("the update offers no package for {}", kPlatformKey));
  if (settings.pubkey.empty()) return Failure("this build has no update public key, so no update can be verified");
  auto key = read_public_key_setting(settings.pubkey);
  if (!key) return Failure(format("the update public key of this build is unreadable: {}", key.error()));
  auto signature = read_signature_setting(entry->second.signature);
  if (!signature) return Failure(signature.error());
  auto folder = options.folder ? Result<fs::path>(*options.folder) : installed_folder();
  if (!folder) return Failure(folder.error());

  auto staging = stage(*folder, entry->second, *key, *signature, options);
  if (!staging) return Failure(staging.error());
  if (auto r = swap_in(*folder, *staging, options); !r) return Failure(r.error());
  return *folder / kProgramName;
}

}  // namespace

Result<std::optional<Offer>> check(const Settings& settings) {
  auto found = find_newer(settings);
  if (!found) return Failure(found.error());
  if (!*found) return std::optional<Offer>();
  return std::optional<Offer>((*found)->offer);
}

Result<fs::path> install(const Settings& settings, const InstallOptions& options) {
  auto found = find_newer(settings);
  if (!found) return Failure(found.error());
  if (!*found) return Failure("no update available");
  return install_found(**found, settings, options);
}

}  // namespace tw::update
