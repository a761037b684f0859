/*
 * Builds the record of one app from the engine state, for catalog apps and for the manager itself.
 * Both paths run the evaluator against an installed version, fill the shared fields from the
 * listing and the evaluation, then add the installed copy, whether the latest release can be
 * installed, and the current activity. They differ in where the installed copy comes from: the
 * state's detected installations for an app, the configuration for the manager. The helpers return
 * pointers into the state, so the state must not change while a record is built.
 */
#include <algorithm>

#include "engine/config.h"
#include "engine/state.h"
#include "policy/channel.h"
#include "policy/evaluate.h"
#include "view/view.h"
#include "zembrot/text.h"

namespace pello::view {
namespace {

bool is_idle(const Activity& activity) {
  return std::holds_alternative<activity::idle>(activity);
}

// Null both for an app without an entry and for one whose entry is idle, so callers needn't tell
// the two apart.
const Activity* busy_activity(const engine::State& state, const std::string& id) {
  auto found = state.activities.find(id);
  if (found == state.activities.end() || is_idle(found->second)) return nullptr;
  return &found->second;
}

const library::Receipt* receipt_of(const engine::State& state, const std::string& id) {
  auto found = state.library.receipts.find(id);
  return found == state.library.receipts.end() ? nullptr : &found->second;
}


ReleaseView release_view(const catalog::Release& release) {
  return ReleaseView{release.version, release.channel, release.releasedAt, release.artifact.size,
                     release.notes};
}

// The parts every record shares: texts, evaluation, last error, choices.
AppView common(const engine::State& state, const catalog::Listing& listing,
               const policy::Evaluation& evaluation) {
  AppView view;
  view.id = listing.id;
  view.name = listing.name;
  view.tagline = listing.tagline;
  view.category = listing.category;
  view.accent = listing.accent;
  view.website = listing.website;
  // An unlisted app reads as listed to a tester, but only once it has a release; for anyone else
  // it keeps the catalog's value even when it is shown for another reason.
  view.listed = listing.listed || (policy::is_tester(state) && !listing.releases.empty());
  if (listing.icon) view.iconUrl = listing.icon->url;
  view.screenshots = listing.screenshots;
  // The latest and the offered release are filled in separately: `latestVersion` may be set while
  // `available` stays empty.
  if (evaluation.latest) view.latestVersion = evaluation.latest->version;
  if (evaluation.offered) view.available = release_view(*evaluation.offered);
  view.heldBack = evaluation.held_back;
  if (auto error = state.errors.find(listing.id); error != state.errors.end())
    view.lastError = error->second;
  view.automaticUpdates = policy::automatic_updates(state.settings, listing.id);
  view.channel = policy::channel_offered(state, listing);
  return view;
}

// Asks about the format and signature scheme of the latest release, not of the offered one.
// Without a latest release the answer is no, and the evaluator isn't asked.
bool can_install_latest(const policy::Evaluator& evaluator, const catalog::Listing& listing,
                        const policy::Evaluation& evaluation) {
  return evaluation.latest &&
         evaluator.can_install(listing.id, evaluation.latest->artifact.format,
                               evaluation.latest->signature.scheme);
}

}  // namespace

// The last three conditions keep an app in view after the catalog has stopped listing it, so that
// an installed copy or work in progress doesn't vanish from the list.
bool shown(const engine::State& state, const catalog::Listing& listing) {
  return listing.listed || (policy::is_tester(state) && !listing.releases.empty()) ||
         state.installations.contains(listing.id) ||
         state.library.receipts.contains(listing.id) || busy_activity(state, listing.id);
}

AppView app_view(const engine::State& state, const engine::EngineConfig&,
                 const policy::Evaluator& evaluator, const catalog::Listing& listing) {
  const library::Receipt* receipt = receipt_of(state, listing.id);
  auto installation = state.installations.find(listing.id);
  bool found = installation != state.installations.end();
  // Looked up separately from the installation, so a copy can be found on disk without a known
  // version; it is then shown with an empty version string.
  std::optional<std::string> installed = policy::installed_version(state, listing.id);

  policy::Evaluation evaluation = evaluator.evaluate(state, listing, installed);
  AppView view = common(state, listing, evaluation);

  // Only a copy found on disk fills `installed`. A receipt alone doesn't, and its staged and
  // previous versions are then not shown.
  if (found) {
    InstalledView copy;
    copy.version = installed.value_or(std::string());
    copy.path = zembrot::lossy_path(installation->second.path);
    // A receipt marked `installedByPello` overrides the source that detection reported, which in
    // turn decides below whether the copy is replaceable.
    copy.source = receipt && receipt->installedByPello ? InstallSource::pello
                                                       : installation->second.source;
    // Any receipt makes the copy managed, even one without `installedByPello`.
    copy.managed = receipt != nullptr;
    copy.running = state.running.contains(listing.id);
    if (receipt && receipt->staged) copy.stagedVersion = receipt->staged->release.version;
    if (receipt && receipt->previous) copy.previousVersion = receipt->previous->version;
    view.installed = std::move(copy);
  }

  // Only a copy the engine can replace where it stands may be updated: one from a store,
  // a package manager or a Flatpak still shows its update but can't take it.
  bool replaceable = !view.installed || view.installed->source == InstallSource::pello ||
                     view.installed->source == InstallSource::direct;
  // With no installed copy `replaceable` is true, so the same flag also covers a first
  // installation.
  view.installable = listing.platform.pelloInstallable && replaceable &&
                     can_install_latest(evaluator, listing, evaluation);

  // Running work takes precedence over a staged update, so an app with both shows the work. With
  // neither, the activity keeps its default value.
  if (const Activity* busy = busy_activity(state, listing.id))
    view.activity = *busy;
  else if (receipt && receipt->staged)
    view.activity = activity::waitingForQuit{};
  return view;
}

// Takes version and path from the configuration, so `installed` is set even when detection has no
// entry for the manager. The receipt contributes only a staged version.
AppView pello_view(const engine::State& state, const engine::EngineConfig& config,
                   const policy::Evaluator& evaluator, const catalog::Listing& listing) {
  const library::Receipt* receipt = receipt_of(state, listing.id);
  policy::Evaluation evaluation =
      evaluator.evaluate(state, listing, std::optional<std::string>(config.pelloVersion));
  AppView view = common(state, listing, evaluation);

  InstalledView copy;
  copy.version = config.pelloVersion;
  copy.path = config.pelloPath ? zembrot::lossy_utf8(*config.pelloPath) : std::string();
  // A fixed source, since no detection result is consulted here. The listing's `pelloInstallable`
  // isn't consulted below either, unlike for a catalog app.
  copy.source = InstallSource::direct;
  copy.managed = true;
  copy.running = true;
  if (receipt && receipt->staged) copy.stagedVersion = receipt->staged->release.version;
  view.installed = std::move(copy);

  view.installable = can_install_latest(evaluator, listing, evaluation);
  // The manager's staged update waits for the application to apply it, not for a quit.
  if (const Activity* busy = busy_activity(state, listing.id)) view.activity = *busy;
  return view;
}

}  // namespace pello::view
