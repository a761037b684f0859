/*
 * Filters and orders a snapshot's apps into the lists for browsing, searching and the library.
 * Each function walks the snapshot afresh and returns copies, in snapshot order unless it sorts or
 * groups them. One predicate decides what belongs in the grid, and the category list builds on it
 * too, so a category is offered only if the grid has an app for it. Text search goes through ICU
 * and falls back to Qt's case-insensitive search when ICU can't serve.
 */
#include "AppLists.h"

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "AppPresentation.h"
#include "IcuLocale.h"
#include "Trim.h"

namespace AppLists {

namespace {

// Both sides hold UTF-16, so the length carries over unchanged and no conversion is needed.
icu::UnicodeString icuText(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                            static_cast<int32_t>(text.size()));
}

bool listedAndInstalledReleasedOrBusy(const pello::AppView& app) {
  return app.listed && (app.installed || app.latestVersion || isBusy(app.activity));
}

// One query searched in many texts: the collator and the search are made once.
class LocalizedSearch {
 public:
  explicit LocalizedSearch(const QString& query) : query_(query), pattern_(icuText(query)) {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(currentIcuLocale(), status));
    if (U_FAILURE(status)) {
      // Without a collator the cast in `foundIn` gives null, which selects the Qt fallback.
      collator_.reset();
      return;
    }
    // Primary strength: base letters only, so case and accents don't count.
    collator_->setStrength(icu::Collator::PRIMARY);
  }

  bool foundIn(const QString& text) {
    // Decided before ICU is involved, as its string search reports an error for an empty pattern
    // or an empty text.
    if (query_.isEmpty()) return true;
    if (text.isEmpty()) return false;
    // ICU's string search takes only a rule-based collator.
    auto rules = dynamic_cast<icu::RuleBasedCollator*>(collator_.get());
    if (!rules) return text.contains(query_, Qt::CaseInsensitive);
    UErrorCode status = U_ZERO_ERROR;
    auto target = icuText(text);
    // Built on the first text that needs it; later texts only swap the target, and the reset puts
    // the search back to its start.
    if (!search_) {
      search_ = std::make_unique<icu::StringSearch>(pattern_, target, rules, nullptr, status);
    } else {
      search_->setText(target, status);
      search_->reset();
    }
    if (U_FAILURE(status)) {
      // Dropped so that the next text builds a new search instead of reusing one that failed.
      search_.reset();
      return text.contains(query_, Qt::CaseInsensitive);
    }
    int32_t found = search_->first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
  }

 private:
  QString query_;
  icu::UnicodeString pattern_;
  std::unique_ptr<icu::Collator> collator_;
  // Declared after the collator, which it uses without owning: members are destroyed in reverse
  // order, so the search goes first.
  std::unique_ptr<icu::StringSearch> search_;
};

}  // namespace

bool localizedContains(const QString& text, const QString& query) {
  return LocalizedSearch(query).foundIn(text);
}

Apps discoverApps(const pello::Snapshot& snapshot, const QString& searchText) {
  const QString query = trimSpacesAndTabs(searchText);
  LocalizedSearch search(query);
  Apps result;
  for (const auto& app : snapshot.apps) {
    if (!app.listed) continue;
    if (search.foundIn(QString::fromStdString(app.name)) ||
        search.foundIn(QString::fromStdString(app.tagline)))
      result.push_back(app);
  }
  return result;
}
bool countsForGrid(const pello::AppView& app) { return listedAndInstalledReleasedOrBusy(app); }

std::vector<std::string> discoverCategories(const pello::Snapshot& snapshot) {
  std::vector<std::string> result;
  for (const auto& app : snapshot.apps) {
    if (!countsForGrid(app)) continue;
    // The linear search keeps first-seen order, which a set would lose.
    if (std::ranges::find(result, app.category) == result.end()) result.push_back(app.category);
  }
  // A single category would filter nothing out, so it counts as no choice.
  if (result.size() < 2) result.clear();
  return result;
}

Apps discoverGridApps(const pello::Snapshot& snapshot,
                      const std::optional<std::string>& category) {
  Apps result;
  for (const auto& app : snapshot.apps)
    if (countsForGrid(app) && (!category || app.category == *category)) result.push_back(app);
  return result;
}

Apps comingSoonApps(const pello::Snapshot& snapshot) {
  Apps result;
  // The exact complement of the grid among listed apps: each listed app is in one of the two lists
  // and never in both.
  for (const auto& app : snapshot.apps)
    if (app.listed && !app.installed && !app.latestVersion && !isBusy(app.activity))
      result.push_back(app);
  return result;
}

Apps featuredApps(const pello::Snapshot& snapshot) {
  Apps withShots, without;
  for (const auto& app : snapshot.apps) {
    if (!app.listed) continue;
    // An installed app qualifies unless the store installed it; one that isn't installed needs a
    // release or a running activity.
    bool candidate = app.installed ? app.installed->source != pello::InstallSource::store
                                   : (app.latestVersion || isBusy(app.activity));
    if (!candidate) continue;
    (app.screenshots.empty() ? without : withShots).push_back(app);
  }
  withShots.insert(withShots.end(), without.begin(), without.end());
  // With three candidates that have screenshots and two without, the result is those three and the
  // first of the two.
  if (withShots.size() > 4) withShots.resize(4);
  return withShots;
}

Apps sortedByName(Apps apps, const QCollator& collator) {
  // Names are converted once, not on every comparison, and indices are sorted in place of the
  // apps. Names B, A give the order 1, 0. The apps stay put until the sort is over, and each index
  // occurs once, so no app is moved from twice.
  std::vector<QString> names;
  std::vector<std::size_t> order(apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) {
    order[i] = i;
    names.push_back(QString::fromStdString(apps[i].name));
  }
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return collator.compare(names[a], names[b]) < 0;
  });
  Apps result;
  result.reserve(apps.size());
  for (std::size_t index : order) result.push_back(std::move(apps[index]));
  return result;
}

Apps libraryApps(const pello::Snapshot& snapshot, LibraryFilter filter,
                 const LiveProgress& liveProgress, const QCollator& collator) {
  Apps installed;
  for (const auto& app : snapshot.apps)
    if (app.installed) installed.push_back(app);
  Apps result;
  for (auto& app : sortedByName(std::move(installed), collator)) {
    if (filter == LibraryFilter::updates) {
      // Stays empty when the app has no live progress, so the chip is then worked out without it.
      std::optional<DownloadProgress> live;
      if (auto found = liveProgress.find(app.id); found != liveProgress.end()) live = found->second;
      auto chip = AppPresentation{app, live}.chip();
      if (chip != StatusChip::updateAvailable && chip != StatusChip::readyToInstall &&
          chip != StatusChip::updating)
        continue;
    }
    result.push_back(app);
  }
  return result;
}

Apps adoptedApps(const pello::Snapshot& snapshot) {
  Apps result;
  // Both conditions count: a direct install that isn't managed is left out.
  for (const auto& app : snapshot.apps)
    if (app.installed && app.installed->source == pello::InstallSource::direct &&
        app.installed->managed)
      result.push_back(app);
  return result;
}

QCollator libraryCollator(const QLocale& locale) {
  // Under the C locale Qt compares plainly ("App 10" before "App 9"); the C locale reads as
  // en_US here, as it does for the rest of the interface.
  QCollator collator(locale.language() == QLocale::C
                         ? QLocale(QLocale::English, QLocale::UnitedStates)
                         : locale);
  // Digit runs compare as numbers, so "App 9" comes before "App 10".
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

}  // namespace AppLists
