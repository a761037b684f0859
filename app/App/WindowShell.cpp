/*
 * Turns the model's state into the strings, maps and lists that QML binds to, and passes QML's
 * calls on to the model. setModel relays the model's signals as this object's own; a getter then
 * works its value out afresh when QML reads it again. Only the two list models hold rows between
 * reads, and syncLists refills them on a new model and on a snapshot change. The model may be
 * absent, so the getters have an answer for that and the calls do nothing.
 */
#include "WindowShell.h"

#include <cmath>

#include "AccountModel.h"
#include "ShellRules.h"
#include "UpdatesScreenValues.h"

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Keeps the order of the ids, so the bottom page of the stack becomes the first route.
std::vector<AppRoute> routes(const QStringList& ids) {
  std::vector<AppRoute> path;
  for (const QString& id : ids) path.push_back(AppRoute{id.toStdString()});
  return path;
}

}  // namespace

namespace {

// These are the same names that sidebarRows() uses as map keys; a key added to one belongs in the
// other too.
const QList<QByteArray>& sidebarKeys() {
  static const QList<QByteArray> keys{"id", "section", "title", "symbol", "badge",
                                      "accessibilityValue"};
  return keys;
}

}  // namespace

WindowShell::WindowShell(QObject* parent)
    : QObject(parent), sidebarList_(sidebarKeys(), this), adoptionIcons_(this) {}

// Setting the current model again does nothing, so no connection is made twice. Null is accepted:
// the lists empty and the getters fall back to their answers for no model.
void WindowShell::setModel(PelloModel* model) {
  if (model == model_) return;
  if (model_) {
    model_->disconnect(this);
    // The account model is a sender of its own, which the line above doesn't cover. account()
    // reads model_, so this has to come before model_ is replaced.
    if (AccountModel* old = account()) old->disconnect(this);
  }
  model_ = model;
  if (model_) {
    connect(model_, &PelloModel::interfaceChanged, this, &WindowShell::interfaceChanged);
    // The adoption note depends on both the interface state and the adopted apps, hence two
    // sources for one signal.
    connect(model_, &PelloModel::interfaceChanged, this, &WindowShell::adoptionChanged);
    connect(model_, &PelloModel::listsChanged, this, &WindowShell::adoptionChanged);
    connect(model_, &PelloModel::sectionChanged, this, &WindowShell::sectionChanged);
    connect(model_, &PelloModel::snapshotChanged, this, &WindowShell::snapshotChanged);
    // The screen reads the snapshot, the recent updates and the clock; a download's
    // progress reaches its rows through the model's lists instead.
    connect(model_, &PelloModel::snapshotChanged, this, &WindowShell::updatesChanged);
    connect(model_, &PelloModel::interfaceChanged, this, &WindowShell::updatesChanged);
    // discover() reads the snapshot, the search text and the list of apps, so a change to one of
    // the three makes its value stale.
    for (auto changed : {&PelloModel::snapshotChanged, &PelloModel::searchTextChanged,
                         &PelloModel::listsChanged})
      connect(model_, changed, this, &WindowShell::discoverChanged);
    connect(model_, &PelloModel::snapshotChanged, this, &WindowShell::libraryChanged);
    connect(model_, &PelloModel::listsChanged, this, &WindowShell::libraryChanged);
    connect(model_, &PelloModel::snapshotChanged, this, &WindowShell::syncLists);
    // A failed check is told by whether the system has a network.
    for (auto changed : {&WindowShell::snapshotChanged, &WindowShell::updatesChanged,
                         &WindowShell::discoverChanged, &WindowShell::libraryChanged})
      connect(model_, &PelloModel::networkChanged, this, changed);
    if (AccountModel* account = this->account())
      connect(account, &AccountModel::signInStateChanged, this, &WindowShell::accountChanged);
  }
  // The lists are filled before the signals go out, so a handler that reads them finds the new
  // model's rows.
  syncLists();
  // Another model can differ in everything, so all properties are announced, also when the new
  // model is null.
  Q_EMIT modelChanged();
  Q_EMIT interfaceChanged();
  Q_EMIT sectionChanged();
  Q_EMIT snapshotChanged();
  Q_EMIT accountChanged();
  Q_EMIT adoptionChanged();
  Q_EMIT updatesChanged();
  Q_EMIT discoverChanged();
  Q_EMIT libraryChanged();
}

// Null without a model; callers check the result before use.
AccountModel* WindowShell::account() const { return model_ ? model_->accountModel() : nullptr; }

bool WindowShell::showsOnboarding() const {
  return model_ && !model_->interfaceState().hasCompletedWelcome;
}

QString WindowShell::section() const {
  return model_ ? qs(rawValue(model_->section())) : QString();
}

QVariantList WindowShell::sidebarRows() const {
  QVariantList rows;
  if (!model_) return rows;
  // The leading :: picks the free function; the bare name would find this method instead.
  // footLine, showsAdoptionNote, signInSheetClosed and stackChange do the same.
  for (const SidebarRow& row : ::sidebarRows(model_->snapshot()))
    rows.push_back(QVariantMap{{"id", qs(rawValue(row.section))},
                               {"section", qs(rawValue(row.section))},
                               {"title", row.title},
                               {"symbol", row.symbol},
                               {"badge", row.badge},
                               {"accessibilityValue", row.accessibilityValue}});
  return rows;
}

void WindowShell::syncLists() {
  QList<QVariantMap> rows;
  // Going through sidebarRows() keeps the list and the property the same; without a model both are
  // empty.
  for (const QVariant& row : sidebarRows()) rows.push_back(row.toMap());
  sidebarList_.sync(std::move(rows));
  QList<QVariantMap> icons;
  if (model_) {
    AppLists::Apps adopted = model_->adoptedApps();
    // Only ever shortens: without the size check, resize would pad a shorter list with blank apps.
    if (adopted.size() > adoptionNoteIcons) adopted.resize(adoptionNoteIcons);
    // The icons carry no download progress.
    for (const pello::AppView& app : adopted) icons.push_back(appValue(app, std::nullopt));
  }
  adoptionIcons_.sync(std::move(icons));
}

QVariantMap WindowShell::footLine() const {
  FootLine line = model_ ? ::footLine(model_->snapshot(), model_->network()) : FootLine{};
  // Indexed by the enum's number, so the names must stay in the order of the enum's values. The
  // tables in discover() and library() follow the same rule.
  static const char* const kinds[] = {"none", "checking", "failed"};
  return {{"kind", QString::fromLatin1(kinds[int(line.kind)])},
          {"symbol", line.symbol},
          {"text", line.text}};
}

// The clock is rounded down to whole seconds before the rules see it: 12.9 counts as 12.
QVariantMap WindowShell::discover() const {
  if (!model_) return {{"kind", QStringLiteral("loading")}};
  // The banner's age of the catalog is as of this drawing.
  const DiscoverState state =
      discoverState(model_->snapshot(), model_->searchText(), model_->discoverApps(),
                    model_->network(), static_cast<std::int64_t>(std::floor(model_->nowSeconds())));
  static const char* const kinds[] = {"results", "noResults", "browse", "offlineNotice",
                                      "loading"};
  // A catalog without a fetch time gives null below rather than 0, which would read as 1970.
  const auto& fetchedAt = model_->snapshot().catalog.fetchedAt;
  return {{"kind", QString::fromLatin1(kinds[int(state.kind)])},
          {"searching", state.searching},
          {"banner", state.banner},
          {"bannerText", state.bannerText},
          {"notice", state.notice},
          {"symbol", state.symbol},
          {"fetchedAt", fetchedAt ? QVariant(double(*fetchedAt)) : QVariant::fromValue(nullptr)}};
}

QVariantMap WindowShell::library() const {
  // The notice's texts are left out here, so QML reads them as undefined.
  if (!model_) return {{"kind", QStringLiteral("empty")}, {"count", 0}, {"apps", QVariantList()}};
  const LibraryState state =
      libraryState(model_->snapshot(), model_->libraryApps(), model_->network());
  static const char* const kinds[] = {"empty", "noUpdates", "grid"};
  return {{"kind", QString::fromLatin1(kinds[int(state.kind)])},
          {"count", state.installedCount},
          {"apps", appValues(state.noticeApps)},
          {"noticeTitle", state.noticeTitle},
          {"noticeDetail", state.noticeDetail},
          {"noticeSymbol", state.noticeSymbol}};
}

bool WindowShell::signInSheetShown() const {
  AccountModel* account = this->account();
  return account && showsSignInSheet(*account);
}

bool WindowShell::signInFailed() const {
  AccountModel* account = this->account();
  return account && account->signInState() == AccountModel::SignInState::failed;
}

bool WindowShell::showsAdoptionNote() const {
  return model_ && ::showsAdoptionNote(model_->interfaceState(), model_->adoptedApps());
}

QVariantMap WindowShell::updates() const {
  return model_ ? updatesScreenValue(*model_) : QVariantMap();
}

// Nothing is emitted here; sectionChanged goes out when the model sends its own.
void WindowShell::select(const QString& section) {
  auto chosen = fromRaw<SidebarSection>(section.toStdString());
  if (model_ && chosen) model_->setSection(*chosen);
}

void WindowShell::cancelSignIn() {
  if (AccountModel* account = this->account()) dismissSignInSheet(*account);
}

void WindowShell::signInSheetClosed() {
  if (AccountModel* account = this->account()) ::signInSheetClosed(*account);
}

void WindowShell::openAppSettings() {
  if (!model_) return;
  // The tab is set before the window is asked for, so that it opens on Apps. With no
  // onOpenSettings handler only the tab changes.
  model_->setSettingsTab(SettingsTab::apps);
  if (model_->onOpenSettings) model_->onOpenSettings();
}

// Only works out the difference; the caller moves the pages. Without a model the stack stays as it
// is.
QVariantMap WindowShell::stackChange(const QStringList& shown) const {
  if (!model_) return {{"pops", 0}, {"pushes", QStringList()}};
  StackChange change = ::stackChange(routes(shown), model_->path());
  QStringList pushes;
  for (const AppRoute& route : change.pushes) pushes.push_back(QString::fromStdString(route.id));
  return {{"pops", int(change.pops)}, {"pushes", pushes}};
}

// Changes the model's path, not QML's stack: a, b becomes a. The check for an empty path matters,
// since pop_back on an empty vector is undefined.
void WindowShell::back() {
  if (!model_ || model_->path().empty()) return;
  std::vector<AppRoute> path = model_->path();
  path.pop_back();
  model_->setPath(std::move(path));
}

QVariantMap WindowShell::app(const QString& id) const {
  if (!model_) return {};
  auto found = model_->app(id.toStdString());
  if (!found) return {};
  // An app without an entry here has no download progress to show, which appValue gets as nullopt.
  auto progress = model_->liveProgress().find(found->id);
  return appValue(*found, progress == model_->liveProgress().end()
                              ? std::nullopt
                              : std::optional<DownloadProgress>(progress->second));
}
