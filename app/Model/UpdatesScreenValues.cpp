/*
 * Turns the state of the Updates screen into nested maps and lists for QML. updatesScreenValue
 * reads the time and the snapshot from the model, has UpdatesScreen::updatesScreenState derive the
 * state from them, and converts the result piece by piece with the small helpers, which copy
 * fields under fixed key names. No state is kept between calls.
 */
#include "UpdatesScreenValues.h"

#include "AppValues.h"
#include "PelloModel.h"
#include "UpdatesScreen.h"

namespace {

QVariantMap heroValue(const UpdatesScreen::Hero& hero) {
  // Indexed by the enum's integer value, so the order must match that of the face enumerators; an
  // enumerator without an entry here would read past the array.
  static const char* const faces[] = {"upToDate", "waiting", "failed"};
  return {{"face", QString::fromLatin1(faces[int(hero.face)])},
          {"count", hero.count},
          {"onlyReady", hero.onlyReady},
          {"symbol", hero.symbol},
          {"title", hero.title},
          {"detail", hero.detail},
          {"watching", hero.watching},
          {"icons", appValues(hero.icons)},
          {"spoken", hero.spoken}};
}

QVariantMap noteValue(const UpdatesScreen::DeferralNote& note) {
  return {{"symbol", note.symbol}, {"text", note.text}};
}

QVariantMap recentValue(const UpdatesScreen::RecentRow& row) {
  return {{"id", row.id},           {"productId", row.productId}, {"name", row.name},
          {"detail", row.detail},   {"date", row.date},           {"accent", row.accent},
          {"iconUrl", row.iconUrl}, {"opens", row.opens},         {"spoken", row.spoken}};
}

}  // namespace

QVariantMap updatesScreenValue(const PelloModel& model) {
  // Read once, so that the state and the dates of the recent rows are measured from the same
  // moment.
  const Seconds1970 now = model.nowSeconds();
  const pello::Snapshot& snapshot = model.snapshot();
  const UpdatesScreen::State state = UpdatesScreen::updatesScreenState(
      snapshot, model.interfaceState(), now, AppLists::libraryCollator(), model.network());
  QVariantList recent;
  for (const RecentUpdate& update : state.recent)
    recent.push_back(
        recentValue(UpdatesScreen::recentRow(update, model.app(update.productId), now)));
  QVariantMap value{
      {"content", state.content == UpdatesScreen::Content::empty ? "empty" : "pending"},
      {"statusLine", state.statusLine},
      {"checking", snapshot.updates.checking},
      {"canUpdateAll", state.canUpdateAll},
      {"automatic", snapshot.settings.automaticUpdates},
      {"emptyApps", appValues(state.emptyApps)},
      {"emptyDetail", UpdatesScreen::emptyLibraryDetail(snapshot.settings.automaticUpdates)},
      {"hero", heroValue(state.hero)},
      {"groups", QVariantMap{{"ready", state.groups.ready},
                             {"available", state.groups.available},
                             {"recent", state.groups.recent},
                             {"yourApps", state.groups.yourApps}}},
      {"recent", recent},
      {"yourApps", appValues(state.yourApps, model.liveProgress())},
  };
  // Without a note the key is left out altogether, so QML reads undefined rather than a note with
  // empty texts.
  if (state.deferral) value.insert("deferral", noteValue(*state.deferral));
  if (state.failure) value.insert("failure", noteValue(*state.failure));
  return value;
}
