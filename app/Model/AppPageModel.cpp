#include "AppPageModel.h"

#include "AppPage.h"
#include "L10n.h"
#include "Palette.h"
#include "Theme.h"

namespace {

QVariantMap pageStatus(const AppPage::StatusLine& line) {
  return {{"bar", line.bar.has_value()}, {"fraction", line.bar.value_or(0)}, {"text", line.text}};
}

QVariantMap pageCallout(const std::optional<AppPage::Callout>& callout) {
  if (!callout) return {{"shown", false}, {"message", QString()}, {"title", QString()},
                        {"action", QString()}, {"details", QString()}};
  const auto& action = callout->action;
  return {{"shown", true},
          {"message", callout->message},
          {"title", action ? L10n::string(AppPage::actionKey(*action),
                                          L10n::english(AppPage::actionKey(*action)))
                           : QString()},
          {"action", action ? AppPage::actionName(*action) : QString()},
          {"details", callout->details}};
}

}  // namespace

AppPageModel::AppPageModel(QObject* parent) : QObject(parent) { update(); }

void AppPageModel::setModel(PelloModel* model) {
  if (model == model_) return;
  if (model_) model_->disconnect(this);
  model_ = model;
  if (model_) {
    connect(model_, &PelloModel::snapshotChanged, this, &AppPageModel::update);
    connect(model_, &PelloModel::liveProgressChanged, this, &AppPageModel::update);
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

bool AppPageModel::compact(double scrolled) const { return AppPage::compact(scrolled); }

std::optional<pello::AppView> AppPageModel::current() const {
  if (!model_ || appId_.isEmpty()) return std::nullopt;
  return model_->app(appId_.toStdString());
}

std::optional<DownloadProgress> AppPageModel::progress(const std::string& id) const {
  auto found = model_->liveProgress().find(id);
  if (found == model_->liveProgress().end()) return std::nullopt;
  return found->second;
}

void AppPageModel::update() {
  const auto app = current();
  QVariantMap value, status, callout = pageCallout(std::nullopt);
  if (app) {
    const auto live = progress(app->id);
    value = appValue(*app, live);
    value.insert("base", toColor(Palette::fromHex(app->accent).base));
    const auto channel = prereleaseChannel(*app);
    value.insert("prerelease", channel ? AppPage::channelKey(*channel) : QString());
    status = pageStatus(AppPage::statusLine(AppPresentation{*app, live}));
    callout = pageCallout(AppPage::callout(*app));
  } else {
    status = pageStatus({});
  }
  // The page reads known first: its bindings see the value of the state they are in.
  if (known_ != app.has_value()) {
    known_ = app.has_value();
    Q_EMIT knownChanged();
  }
  if (value != app_) {
    app_ = std::move(value);
    Q_EMIT appChanged();
  }
  if (status != status_) {
    status_ = std::move(status);
    Q_EMIT statusChanged();
  }
  if (callout != callout_) {
    callout_ = std::move(callout);
    Q_EMIT calloutChanged();
  }
}

void AppPageModel::recover() {
  const auto app = current();
  if (!app) return;
  const auto callout = AppPage::callout(*app);
  if (!callout || !callout->action) return;
  switch (*callout->action) {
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
