/*
 * Decides how one app presents itself, from its activity, its installed copy and the releases
 * offered. The action, the chip and the state line walk through the same questions in nearly the
 * same order: busy, not installed, updated elsewhere, staged, available. That shared order keeps
 * button, chip and text in agreement, so a change to one usually needs the same change in the
 * others. Download numbers come from a single helper, so the fraction and the byte counts match.
 */
#include "AppPresentation.h"

#include <algorithm>

#include "Formatting.h"
#include "L10n.h"
#include "Strings.generated.h"

namespace {

QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// Gives null when the activity is another case, so it can serve as both the test and the access in
// one `if`.
template <class Case>
const Case* as(const pello::Activity& activity) {
  return std::get_if<Case>(&activity);
}

}  // namespace

QString chipText(StatusChip chip) {
  switch (chip) {
    case StatusChip::upToDate: return L10n::chipUpToDate();
    case StatusChip::updateAvailable: return L10n::chipUpdateAvailable();
    case StatusChip::readyToInstall: return L10n::chipReadyToInstall();
    case StatusChip::updating: return L10n::chipUpdating();
    case StatusChip::store: return L10n::chipStore();
    case StatusChip::updatesItself: return L10n::chipUpdatesItself();
  }
  // Only a value outside the enum gets here; chipCaseName falls back to the same case, so text and
  // name still match.
  return L10n::chipUpToDate();
}

QString chipCaseName(StatusChip chip) {
  switch (chip) {
    case StatusChip::upToDate: return QStringLiteral("upToDate");
    case StatusChip::updateAvailable: return QStringLiteral("updateAvailable");
    case StatusChip::readyToInstall: return QStringLiteral("readyToInstall");
    case StatusChip::updating: return QStringLiteral("updating");
    case StatusChip::store: return QStringLiteral("store");
    case StatusChip::updatesItself: return QStringLiteral("updatesItself");
  }
  return QStringLiteral("upToDate");
}

// Tests for the quiet cases, so a new kind of activity counts as busy until it is added here. An
// app waiting for quit is presented by its installed record instead.
bool isBusy(const pello::Activity& activity) {
  return !std::holds_alternative<pello::activity::idle>(activity) &&
         !std::holds_alternative<pello::activity::waitingForQuit>(activity);
}

bool isUpdatedElsewhere(const pello::InstalledView& installed) {
  using pello::InstallSource;
  return installed.source == InstallSource::store ||
         installed.source == InstallSource::packageManager ||
         installed.source == InstallSource::flatpak;
}

DownloadProgress AppPresentation::downloadNumbers(
    const pello::activity::downloading& activity) const {
  // The pair is never mixed: a live `received` beside an older `total` could give a wrong
  // fraction.
  if (liveProgress) return *liveProgress;
  return {activity.received, activity.total};
}

// The order of the checks is the rule. Activity wins over the record, and an uninstalled app is
// settled before anything reads app.installed.
PrimaryAction AppPresentation::primaryAction() const {
  using K = PrimaryAction::Kind;
  if (const auto* downloading = as<pello::activity::downloading>(app.activity)) {
    DownloadProgress numbers = downloadNumbers(*downloading);
    // A total of 0 stands for an unknown size; returning here also avoids dividing by zero.
    if (numbers.total == 0) return PrimaryAction::progress(std::nullopt);
    // 30 of 120 bytes gives 0.25. The cap holds the fraction at 1 if more arrives than was
    // announced.
    return PrimaryAction::progress(
        std::min(1.0, double(numbers.received) / double(numbers.total)));
  }
  if (isBusy(app.activity)) return PrimaryAction::progress(std::nullopt);
  if (!app.installed) {
    // An offered release gives Get, or the website if the app isn't installable. A version that is
    // known but not offered gives Unavailable, again with the website for a non-installable app.
    // With neither, it is coming soon.
    if (app.available) return PrimaryAction::of(app.installable ? K::get : K::getFromWebsite);
    if (app.latestVersion)
      return PrimaryAction::of(app.installable ? K::unavailable : K::getFromWebsite);
    return PrimaryAction::of(K::comingSoon);
  }
  if (isUpdatedElsewhere(*app.installed)) return PrimaryAction::of(K::open);
  // A staged version outranks an offered one: with both present the action is about the staged
  // copy, and Update shows only when nothing is staged.
  if (!app.installed->stagedVersion) return PrimaryAction::of(app.available ? K::update : K::open);
  // The engine puts a staged version of an app that isn't running in place by itself.
  if (app.installed->running) return PrimaryAction::of(K::restartToUpdate);
  return PrimaryAction::progress(std::nullopt);
}

StatusChip AppPresentation::chip() const {
  if (isBusy(app.activity)) return StatusChip::updating;
  // An uninstalled app with nothing on offer also gets upToDate, which is why accessibilityLabel()
  // uses the chip only for installed apps.
  if (!app.installed) return app.available ? StatusChip::updateAvailable : StatusChip::upToDate;
  if (isUpdatedElsewhere(*app.installed)) return StatusChip::store;
  if (app.installed->stagedVersion) return StatusChip::readyToInstall;
  if (app.available) return StatusChip::updateAvailable;
  // `managed` counts only once nothing is running, staged or offered.
  return app.installed->managed ? StatusChip::upToDate : StatusChip::updatesItself;
}

QString AppPresentation::stateLine() const {
  if (const auto* downloading = as<pello::activity::downloading>(app.activity)) {
    DownloadProgress numbers = downloadNumbers(*downloading);
    return L10n::format(u"progress.downloading",
                     {Formatting::bytes(numbers.received), Formatting::bytes(numbers.total)});
  }
  if (as<pello::activity::queued>(app.activity)) return L10n::progressQueued();
  if (as<pello::activity::verifying>(app.activity) || as<pello::activity::installing>(app.activity))
    return L10n::progressInstalling();
  if (as<pello::activity::rollingBack>(app.activity)) return L10n::progressRollingBack();

  if (!app.installed) {
    // The busy activities have returned above, so the action's kind here reflects only what is
    // offered and known.
    switch (primaryAction().kind) {
      case PrimaryAction::Kind::comingSoon: return L10n::appStatusComingSoon();
      // A held-back release explains why the app can't be had; without one the line falls back to
      // "not installed".
      case PrimaryAction::Kind::unavailable: return heldBackLine().value_or(availabilityLine());
      default: return availabilityLine();
    }
  }
  const pello::InstalledView& installed = *app.installed;
  // isUpdatedElsewhere() is true for a store copy too, so the store must be tested first to get
  // its own words.
  if (installed.source == pello::InstallSource::store) return L10n::appStatusStore();
  if (isUpdatedElsewhere(installed)) return L10n::appStatusPackageManager();
  if (installed.stagedVersion) {
    // Matches the action, which shows progress without a fraction for a staged version of an app
    // that isn't running.
    if (!installed.running) return L10n::progressInstalling();
    return L10n::format(u"app.status.staged", {text(*installed.stagedVersion), text(app.name)});
  }
  if (app.available) return L10n::format(u"app.status.available", {text(app.available->version)});
  // A held-back release is mentioned only when no other one is offered, and it replaces the
  // up-to-date line.
  if (auto heldBack = heldBackLine()) return *heldBack;
  return L10n::format(u"app.status.upToDate", {text(installed.version)});
}

QString AppPresentation::accessibilityLabel() const {
  QString status;
  if (app.installed)
    status = chipText(chip());
  else if (primaryAction().kind == PrimaryAction::Kind::comingSoon)
    status = L10n::actionComingSoon();
  else
    status = availabilityLine();
  return QStringList{text(app.name), text(app.tagline), status}.join(u", ");
}

std::optional<QString> AppPresentation::heldBackLine() const {
  if (!app.heldBack) return std::nullopt;
  if (const auto* system = std::get_if<pello::held_back::needsNewerSystem>(&*app.heldBack))
    return L10n::format(u"app.status.needsNewerSystem",
                     {text(system->version), L10n::systemMacos(), text(system->minimumOs)});
  // std::get throws if the variant holds another case, so a third reason for holding back needs
  // its own branch above this line.
  const auto& unsupported = std::get<pello::held_back::unsupported>(*app.heldBack);
  return L10n::format(u"app.status.unsupported", {text(unsupported.version)});
}

QString AppPresentation::availabilityLine() const { return L10n::appStatusNotInstalled(); }
