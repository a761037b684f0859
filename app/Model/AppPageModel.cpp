/*
 * Keeps the QML values of one app's page in step with the model. Free functions turn the engine's
 * record into maps and lists, and store() puts each into its field and emits its signal if it
 * differs. A snapshot change, a new model, id or home folder runs the full update(), while live
 * download numbers run only updateLive(). Both read the app afresh through current(), so an app
 * that has gone empties the page.
 */
#include "AppPageModel.h"

#include <QDateTime>
#include <QDir>

#include "AppFacts.h"
#include "AppPage.h"
#include "Formatting.h"
#include "L10n.h"
#include "Palette.h"
#include "ReleaseNotes.h"
#include "ScreenshotGeometry.h"
#include "Strings.generated.h"
#include "Theme.h"

namespace {

QString pageText(const std::string& value) { return QString::fromStdString(value); }

// The fraction reads 0 when there is no bar, so only `bar` tells a download at 0% from no
// download.
QVariantMap pageStatus(const AppPage::StatusLine& line) {
  return {{"bar", line.bar.has_value()}, {"fraction", line.bar.value_or(0)}, {"text", line.text}};
}

// Both results carry the same keys, so a QML binding finds a string under each of them even when
// nothing is shown.
QVariantMap pageCallout(const std::optional<AppPage::Callout>& callout) {
  if (!callout) return {{"shown", false}, {"message", QString()}, {"title", QString()},
                        {"action", QString()}, {"details", QString()}};
  const auto& action = callout->action;
  // An error without a recovery still shows its message and details; `title` and `action` are then
  // empty.
  return {{"shown", true},
          {"message", callout->message},
          {"title", action ? L10n::string(AppPage::actionKey(*action),
                                          L10n::english(AppPage::actionKey(*action)))
                           : QString()},
          {"action", action ? AppPage::actionName(*action) : QString()},
          {"details", callout->details}};
}

QVariantList pageFacts(const pello::AppView& app) {
  QVariantList facts;
  for (const auto& fact : AppFacts::facts(app))
    facts.push_back(QVariantMap{{"title", fact.title},
                                {"value", fact.value},
                                {"symbol", fact.symbol},
                                // The caption and the value are heard as one.
                                {"spoken", fact.title + QStringLiteral(", ") + fact.value}});
  return facts;
}

// The gate is prereleaseChannel, the same rule that fills `prerelease` in the app's value, so the
// note and that value appear and vanish together.
QVariantMap pageBetaNote(const pello::AppView& app) {
  if (!prereleaseChannel(app))
    return {{"shown", false}, {"title", QString()}, {"detail", QString()}, {"spoken", QString()}};
  const QString title = L10n::appBetaTitle();
  const QString detail = L10n::format(u"app.beta.detail", {pageText(app.name)});
  return {{"shown", true},
          {"title", title},
          {"detail", detail},
          {"spoken", title + QStringLiteral(". ") + detail}};
}

QVariantList pageScreenshots(const pello::AppView& app) {
  QVariantList screenshots;
  const int count = int(app.screenshots.size());
  for (int index = 0; index < count; ++index) {
    const pello::Screenshot& shot = app.screenshots[std::size_t(index)];
    // `label` receives the zero-based index with the count, so the label depends on the shot's
    // place in the list and not on the shot alone.
    screenshots.push_back(QVariantMap{{"url", pageText(shot.url)},
                                      {"width", shot.width},
                                      {"height", shot.height},
                                      {"hasAlt", shot.alt.has_value()},
                                      {"alt", shot.alt ? pageText(*shot.alt) : QString()},
                                      {"label", ScreenshotGeometry::label(shot, index, count)}});
  }
  return screenshots;
}

QVariantMap pageWhatsNew(const pello::AppView& app) {
  // Without an offered release the map holds `shown` alone, unlike the callout and the beta note,
  // so a reader must check `shown` before using another key.
  if (!app.available) return {{"shown", false}};
  const pello::ReleaseView& release = *app.available;
  QVariantList blocks;
  // Notes that are present but empty count as none, and `blocks` then stays an empty list.
  const bool hasNotes = release.notes && !release.notes->empty();
  if (hasNotes)
    for (const auto& block : ReleaseNotes::blocks(pageText(*release.notes)))
      blocks.push_back(QVariantMap{
          {"kind", block.kind == ReleaseNotes::Block::Kind::item ? "item" : "paragraph"},
          {"text", block.text}});
  // A stable release gives an empty channel, which QML can take as no label.
  const auto channel = release.channel == pello::Channel::stable
                           ? QString()
                           : AppPage::channelKey(release.channel);
  const QString date = Formatting::longDate(release.releasedAt);
  return {{"shown", true},
          {"versionLine",
           L10n::format(u"app.whatsNew.versionDate", {pageText(release.version), date})},
          // As fresh as the page's last change; nothing redraws it on a timer.
          {"relative",
           Formatting::relative(release.releasedAt, QDateTime::currentSecsSinceEpoch())},
          {"channel", channel},
          {"hasNotes", hasNotes},
          {"blocks", blocks},
          {"noNotes", L10n::appWhatsNewNoNotes()}};
}

QVariantList pageInformation(const pello::AppView& app, const QString& home) {
  QVariantList rows;
  for (const auto& row : AppFacts::informationRows(app, home))
    rows.push_back(QVariantMap{{"label", row.label},
                               {"value", row.value},
                               {"website", row.website},
                               {"linked", row.link.has_value()}});
  return rows;
}

}  // namespace

// Running update() with no model yet gives the maps their full "not shown" shape before QML first
// reads them.
AppPageModel::AppPageModel(QObject* parent) : QObject(parent), home_(QDir::homePath()) {
  update();
}

void AppPageModel::setModel(PelloModel* model) {
  if (model == model_) return;
  // The old model's connections must go first, or its signals would keep refreshing a page that
  // now reads from another model. A null model is accepted: the update below then clears the page.
  if (model_) model_->disconnect(this);
  model_ = model;
  if (model_) {
    connect(model_, &PelloModel::snapshotChanged, this, &AppPageModel::update);
    // A download's numbers move only the action and the status line; the sections, with
    // their dates and parsed notes, wait for the next snapshot.
    connect(model_, &PelloModel::liveProgressChanged, this, &AppPageModel::updateLive);
  }
  Q_EMIT modelChanged();
  update();
}

void AppPageModel::setAppId(const QString& id) {
  if (id == appId_) return;
  appId_ = id;
  Q_EMIT appIdChanged();
  update();
}

void AppPageModel::setHome(const QString& home) {
  home_ = home;
  // The information rows are built with home_, so they must be rebuilt. The full update is cheap
  // for QML, since unchanged values aren't announced.
  update();
}

bool AppPageModel::compact(double scrolled) const { return AppPage::compact(scrolled); }

// A result here also proves that model_ is set, which storeLive() and recover() rely on when they
// use the model without checking it.
std::optional<pello::AppView> AppPageModel::current() const {
  if (!model_ || appId_.isEmpty()) return std::nullopt;
  return model_->app(appId_.toStdString());
}

// Needs a non-null model_. It is reached only through storeLive(), whose callers have already got
// an app from current().
std::optional<DownloadProgress> AppPageModel::progress(const std::string& id) const {
  auto found = model_->liveProgress().find(id);
  if (found == model_->liveProgress().end()) return std::nullopt;
  return found->second;
}

// The field is assigned before the signal goes out, so a handler that reads the property gets the
// new value. Value is deduced from the field, which is why callers can pass `{}` for an empty map
// or list.
template <class Value>
void AppPageModel::store(Value& field, Value value, void (AppPageModel::*changed)()) {
  if (value == field) return;
  field = std::move(value);
  Q_EMIT(this->*changed)();
}

void AppPageModel::update() {
  const auto app = current();
  // Known first: the page's bindings then see values of the state they are in.
  store(known_, app.has_value(), &AppPageModel::knownChanged);
  if (!app) {
    store(app_, {}, &AppPageModel::appChanged);
    store(status_, pageStatus({}), &AppPageModel::statusChanged);
    store(callout_, pageCallout(std::nullopt), &AppPageModel::calloutChanged);
    store(facts_, {}, &AppPageModel::factsChanged);
    // An empty AppView has neither a release nor an installed copy, so the section functions
    // themselves supply the "not shown" shapes here and below.
    store(betaNote_, pageBetaNote({}), &AppPageModel::betaNoteChanged);
    store(screenshots_, {}, &AppPageModel::screenshotsChanged);
    store(whatsNew_, pageWhatsNew({}), &AppPageModel::whatsNewChanged);
    store(information_, {}, &AppPageModel::informationChanged);
    return;
  }
  storeLive(*app);
  store(callout_, pageCallout(AppPage::callout(*app)), &AppPageModel::calloutChanged);
  store(facts_, pageFacts(*app), &AppPageModel::factsChanged);
  store(betaNote_, pageBetaNote(*app), &AppPageModel::betaNoteChanged);
  store(screenshots_, pageScreenshots(*app), &AppPageModel::screenshotsChanged);
  store(whatsNew_, pageWhatsNew(*app), &AppPageModel::whatsNewChanged);
  store(information_, pageInformation(*app, home_), &AppPageModel::informationChanged);
}

void AppPageModel::updateLive() {
  const auto app = current();
  // The app has left the model, so the sections must be cleared too and not just the live values.
  if (!app) return update();
  storeLive(*app);
}

// One `live` lookup feeds both the app's value and the status line, so the button's fraction and
// the bar can't come from different moments.
void AppPageModel::storeLive(const pello::AppView& app) {
  const auto live = progress(app.id);
  QVariantMap value = appValue(app, live);
  // `base` and `prerelease` are added here because only the page needs them; values built by
  // appValue() alone don't have them.
  value.insert("base", toColor(Palette::fromHex(app.accent).base));
  const auto channel = prereleaseChannel(app);
  value.insert("prerelease", channel ? AppPage::channelKey(*channel) : QString());
  store(app_, std::move(value), &AppPageModel::appChanged);
  store(status_, pageStatus(AppPage::statusLine(AppPresentation{app, live})),
        &AppPageModel::statusChanged);
}

// Works out the callout again from the current app instead of reading callout_, so the action fits
// the error as it stands at the click. If the error has gone or offers no recovery, nothing
// happens.
void AppPageModel::recover() {
  const auto app = current();
  if (!app) return;
  const auto callout = AppPage::callout(*app);
  if (!callout || !callout->action) return;
  switch (*callout->action) {
    // Both cases retry at once; they differ in the button's words, not in what it does.
    case ErrorAction::tryAgain:
    case ErrorAction::tryAgainLater:
      model_->retry(*app);
      break;
    case ErrorAction::reportProblem:
      model_->reportProblem(*app);
      break;
    case ErrorAction::getFromWebsite:
      model_->openWebsite(*app);
      break;
    case ErrorAction::signIn:
      model_->signIn();
      break;
  }
}
