// Delivery: one install or update from a product id to a verified release staged on
// disk, handed to the apply step.

#include <cstdio>
#include <utility>

#include "account/account.h"
#include "api/backend.h"
#include "catalog/enums.h"
#include "engine/blocking.h"
#include "engine/delivery_records.h"
#include "engine/engine.h"
#include "engine/places.h"
#include "policy/channel.h"
#include "policy/evaluate.h"
#include "store/store.h"
#include "system/files.h"
#include "verify/verify.h"
#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace pello::engine {
namespace {

namespace fs = std::filesystem;
using Result = std::expected<Outcome, PelloError>;

PelloError unavailable(const std::string& productId, std::string reason) {
  return PelloError::Unavailable{productId, std::move(reason)};
}

// A text in double quotes, with quote, backslash and control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The hold-back as a diagnostic text: `NeedsNewerSystem { version: "2.0.0", minimum_os: "99.0" }`.
std::string diagnostic(const HeldBack& held_back) {
  if (const auto* newer = std::get_if<held_back::needsNewerSystem>(&held_back))
    return "NeedsNewerSystem { version: " + debug_quoted(newer->version) +
           ", minimum_os: " + debug_quoted(newer->minimumOs) + " }";
  const auto& unsupported = std::get<held_back::unsupported>(held_back);
  return "Unsupported { version: " + debug_quoted(unsupported.version) + " }";
}

bool replaceable(const install::Installation& installation) {
  switch (installation.source) {
    case InstallSource::store:
    case InstallSource::packageManager:
    case InstallSource::flatpak:
      return false;
    case InstallSource::pello:
    case InstallSource::direct:
      break;
  }
  return installation.writable;
}

// What the state says before anything is downloaded: a final answer, or the release to
// deliver with what is already staged of it.
struct Decision {
  std::optional<Result> answer;
  std::optional<install::Installation> installation;
  catalog::Release offered;
  std::optional<library::StagedUpdate> staged;
};

Decision decide(Inner& inner, const std::string& productId, const catalog::Listing& listing,
                bool fresh, bool pello) {
  Decision d;
  auto answer = [&](Result result) {
    d.answer = std::move(result);
    return std::move(d);
  };
  std::lock_guard hold(inner.state_lock);
  State& state = inner.state;
  if (auto found = state.installations.find(productId); found != state.installations.end())
    d.installation = found->second;

  if (fresh && d.installation) return answer(outcome::upToDate{});
  if (!fresh) {
    if (!d.installation && !pello)
      return answer(std::unexpected(unavailable(productId, "not installed")));
    if (d.installation && !replaceable(*d.installation))
      return answer(std::unexpected(unavailable(
          productId, "updated by " + std::string(catalog::upper_camel_name(d.installation->source)))));
  }
  if (!listing.platform.pelloInstallable && !pello)
    return answer(std::unexpected(
        unavailable(productId, "not distributed through the Zembrot app on this system")));

  std::optional<std::string> installed =
      pello ? std::optional(inner.config.pelloVersion) : policy::installed_version(state, productId);
  policy::Evaluation evaluation = policy::Evaluator::of(inner).evaluate(state, listing, installed);
  if (!evaluation.offered) {
    if (evaluation.held_back && !installed)
      return answer(std::unexpected(unavailable(productId, diagnostic(*evaluation.held_back))));
    return answer(outcome::upToDate{});
  }
  d.offered = std::move(*evaluation.offered);

  // The catalog's names become folder and file names below: each must stay one name, and
  // the app's own place must not be another app's.
  if (!install::is_plain_name(productId) || !install::is_plain_name(d.offered.id) ||
      !install::is_plain_name(d.offered.version) ||
      (state.catalog && inner.installer && places_taken(state.catalog->apps, *inner.installer).contains(productId)))
    return answer(std::unexpected(unsafe_name_error()));
  if (d.installation && !zembrot::is_valid_utf8(d.installation->path.native()))
    return answer(std::unexpected(non_utf8_path_error()));

  if (auto receipt = state.library.receipts.find(productId);
      receipt != state.library.receipts.end() && receipt->second.staged &&
      receipt->second.staged->release.version == d.offered.version) {
    std::error_code ignored;
    if (fs::exists(receipt->second.staged->path, ignored)) d.staged = receipt->second.staged;
  }
  return d;
}

// Records the staged update where the background loop and a restart will look for it.
// The library is saved here only for the manager's own update, which waits for the
// application; any other app's is saved with the next step (the apply's change record, or
// the wait for the app to quit), so that an update pays one save, not two. When the save
// fails the record is taken back out: a staged update only memory knew of would be lost
// at the next start, its files with it.
std::expected<void, PelloError> record_staged(Inner& inner, const std::string& productId, bool pello,
                                              const std::optional<install::Installation>& installation,
                                              library::StagedUpdate staged) {
  std::unique_lock writing(inner.writer_lock, std::defer_lock);
  if (pello) writing.lock();
  FileWrites writes;
  std::optional<library::Receipt> before;  // the receipt as it was, none when there was none
  {
    std::lock_guard hold(inner.state_lock);
    State& state = inner.state;
    const std::int64_t now = zembrot::now();
    staged.stagedAt = now;
    auto& receipts = state.library.receipts;
    if (auto found = receipts.find(productId); found != receipts.end()) {
      before = found->second;
      found->second.staged = std::move(staged);
    } else if (pello || installation) {
      // The manager's own copy, or a copy that came another way: recorded as adoption
      // would record it, so that a staged update waiting for its app is found again.
      library::Receipt receipt;
      receipt.productId = productId;
      if (pello) {
        receipt.path = inner.config.pelloPath.value_or("");
        receipt.version = inner.config.pelloVersion;
      } else {
        receipt.path = installation->path;
        receipt.version = installation->version;
      }
      receipt.installedAt = now;
      receipt.installedByPello = false;
      receipt.staged = std::move(staged);
      receipts.emplace(productId, std::move(receipt));
    }
    if (pello) inner.take_library(state, writes);
  }
  if (!pello) return {};
  auto saved = inner.write(std::move(writes));
  if (saved) return saved;
  std::lock_guard hold(inner.state_lock);
  auto& receipts = inner.state.library.receipts;
  if (before)
    receipts.insert_or_assign(productId, std::move(*before));
  else
    receipts.erase(productId);
  return saved;
}

// Removes a scratch file or folder; a failure is left for the next delivery.
void discard(const fs::path& path) { (void)store::remove_all(path); }

}  // namespace

PelloError unsafe_name_error() {
  return PelloError::verification("the catalog names an unsafe file name");
}

PelloError non_utf8_path_error() { return PelloError::install("the app's path isn't valid UTF-8"); }

install::Expected expected_of(const std::string& productId, const catalog::Listing& listing,
                              const catalog::Release& release) {
  install::Expected expected{productId, listing.name, listing.platform.identifier, release.version,
                             std::nullopt};
  // Only a bundle archive carries a build that the unpacked copy can be checked against.
  if (release.artifact.format == ArtifactFormat::appZip && !release.build.empty())
    expected.build = release.build;
  return expected;
}

Task<Result> Engine::deliver(std::string productId, bool fresh_install) const {
  auto claim = inner_->claim(productId);
  if (!claim) co_return std::unexpected(std::move(claim.error()));
  {
    std::lock_guard hold(inner_->state_lock);
    inner_->state.errors.erase(productId);
  }
  auto delivering = deliver_claimed(productId, fresh_install);
  Result result = co_await std::move(delivering);
  if (!result) result = std::unexpected(fail(productId, std::move(result.error())));
  // The claim goes with this frame, after the failure's events: its `changed` is last.
  co_return result;
}

Task<Result> Engine::deliver_claimed(std::string productId, bool fresh_install) const {
  Inner& inner = *inner_;
  bool pello = false;
  {
    std::lock_guard hold(inner.state_lock);
    pello = policy::is_pello(inner.state, productId);
  }
  std::optional<catalog::Listing> listing = inner.listing(productId);
  if (!listing) co_return std::unexpected(PelloError(PelloError::UnknownApp{productId}));

  Decision decision = decide(inner, productId, *listing, fresh_install, pello);
  if (decision.answer) co_return std::move(*decision.answer);
  catalog::Release release = std::move(decision.offered);

  if (decision.staged) {
    if (pello) {
      inner.events.emit(event::pelloUpdateReady{decision.staged->release.version});
      co_return outcome::staged{decision.staged->release.version};
    }
    auto applying = apply_or_wait(productId, std::move(*listing), decision.staged->release.clone(),
                                  decision.staged->path);
    co_return co_await std::move(applying);
  }

  install::Expected expected = expected_of(productId, *listing, release);
  inner.set_activity(productId, activity::downloading{0, release.artifact.size});
  const fs::path download = inner.paths.downloads / release.id;
  discard(download);

  std::optional<std::string> token;
  if (release.channel == Channel::alpha) {
    auto asking = account::access_token(inner.account());
    token = co_await std::move(asking);
  }
  if (!inner.backend)
    co_return std::unexpected(PelloError(PelloError::Offline{"no backend is configured"}));
  // The callback may outlive the engine on the network thread: it holds the state only
  // weakly, and lets go of nothing of it there.
  api::Progress progress = [id = productId, weak = std::weak_ptr<Inner>(inner_)](
                               std::uint64_t received, std::uint64_t total) {
    std::shared_ptr<Inner> alive = weak.lock();
    if (!alive) return;
    {
      std::lock_guard hold(alive->state_lock);
      alive->state.activities.insert_or_assign(id, Activity(activity::downloading{received, total}));
    }
    alive->events.emit(event::progress{id, received, total});
  };
  // A prehashed Minisign signature signs the file's BLAKE2b-512: hashed from the pieces
  // as they arrive, the file needn't be read a second time to check it.
  std::shared_ptr<verify::Prehash> prehash;
  api::Pieces pieces;
  if (release.signature.scheme == SignatureScheme::minisign &&
      verify::is_prehashed_minisign(release.signature.value)) {
    prehash = std::make_shared<verify::Prehash>();
    pieces = [prehash](std::string& piece) { prehash->take(piece); };
  }
  auto downloading = inner.backend->download(release.artifact.url, download, release.artifact.size,
                                             std::move(token), std::move(progress), std::move(pieces));
  std::expected<void, PelloError> downloaded = co_await std::move(downloading);
  // A part of a file is of no use to the next delivery, which starts afresh.
  if (!downloaded) {
    discard(download);
    co_return std::unexpected(std::move(downloaded.error()));
  }
  std::optional<std::string> digest;
  if (prehash) digest = prehash->digest();

  inner.set_activity(productId, activity::verifying{});
  auto verify_job = [productId, version = release.version, signature = release.signature,
                     download, keys = inner.keys, digest = std::move(digest)]() {
    return verify::verify_download(productId, version, signature.value, signature.scheme, download,
                                   keys, digest);
  };
  auto verifying = blocking(inner.blocking_pool(), std::move(verify_job));
  std::expected<void, PelloError> verified = co_await std::move(verifying);
  if (!verified) {
    discard(download);
    co_return std::unexpected(std::move(verified.error()));
  }

  const fs::path staging = inner.paths.staging / productId / release.version;
  discard(staging);
  auto stage_job = [installer = inner.installer, download, format = release.artifact.format,
                    expected, staging]() {
    return installer->stage(download, format, expected, staging);
  };
  auto staging_task = blocking(inner.blocking_pool(), std::move(stage_job));
  std::expected<install::Staged, PelloError> staged = co_await std::move(staging_task);
  discard(download);
  if (!staged) {
    discard(staging);
    co_return std::unexpected(std::move(staged.error()));
  }

  auto recorded = record_staged(inner, productId, pello, decision.installation,
                                library::StagedUpdate{release.clone(), staged->path, 0});
  if (!recorded) {
    discard(staging);
    co_return std::unexpected(std::move(recorded.error()));
  }
  if (pello) {
    inner.events.emit(event::pelloUpdateReady{release.version});
    co_return outcome::staged{release.version};
  }
  if (decision.installation) {
    auto applying = apply_or_wait(productId, std::move(*listing), std::move(release), staged->path);
    co_return co_await std::move(applying);
  }
  auto placing = put_in_place(std::nullopt, productId, std::move(*listing), std::move(release),
                              staged->path);
  co_return co_await std::move(placing);
}

}  // namespace pello::engine
