#pragma once
// One app's page as QML reads it: whether the snapshot knows the app, its value with the
// page's colour and pre-release channel, the hero's status line, the error callout, and
// the sections: facts, beta note, screenshots, what's new and information.
// Follows the snapshot and the live download numbers; a value is announced only when it
// changed, so another app's progress leaves the page's bindings alone. Main thread only.

#include <pello/engine.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "PelloModel.h"

class AppPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(PelloModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString appId READ appId WRITE setAppId NOTIFY appIdChanged)
  Q_PROPERTY(bool known READ known NOTIFY knownChanged)
  // The app's value (see appValue) with `base`, the page's colour, and `prerelease`, the
  // pre-release channel's name ("" for none). Empty while the app is unknown.
  Q_PROPERTY(QVariantMap app READ app NOTIFY appChanged)
  // {bar, fraction, text}: the progress bar only while a measured download runs.
  Q_PROPERTY(QVariantMap status READ status NOTIFY statusChanged)
  // {shown, message, title, action, details}: `title` and `action` empty for no button.
  Q_PROPERTY(QVariantMap callout READ callout NOTIFY calloutChanged)
  // {title, value, symbol, spoken} per fact, in strip order.
  Q_PROPERTY(QVariantList facts READ facts NOTIFY factsChanged)
  // {shown, title, detail, spoken}: the note of an app on a pre-release channel.
  Q_PROPERTY(QVariantMap betaNote READ betaNote NOTIFY betaNoteChanged)
  // {url, width, height, alt, hasAlt, label} per screenshot, in catalog order.
  Q_PROPERTY(QVariantList screenshots READ screenshots NOTIFY screenshotsChanged)
  // {shown, versionLine, relative, channel, hasNotes, blocks: [{kind, text}], noNotes}.
  Q_PROPERTY(QVariantMap whatsNew READ whatsNew NOTIFY whatsNewChanged)
  // {label, value, website, linked} per row of the information card, in order.
  Q_PROPERTY(QVariantList information READ information NOTIFY informationChanged)

 public:
  explicit AppPageModel(QObject* parent = nullptr);

  PelloModel* model() const { return model_; }
  void setModel(PelloModel* model);
  QString appId() const { return appId_; }
  void setAppId(const QString& id);

  bool known() const { return known_; }
  QVariantMap app() const { return app_; }
  QVariantMap status() const { return status_; }
  QVariantMap callout() const { return callout_; }
  QVariantList facts() const { return facts_; }
  QVariantMap betaNote() const { return betaNote_; }
  QVariantList screenshots() const { return screenshots_; }
  QVariantMap whatsNew() const { return whatsNew_; }
  QVariantList information() const { return information_; }
  // The folder a path in the information card is shortened against; the user's home.
  void setHome(const QString& home);

  // Whether the page shows its compact bar after scrolling this far.
  Q_INVOKABLE bool compact(double scrolled) const;
  // The callout's button: the recovery its error offers, for the app as it is now.
  Q_INVOKABLE void recover();

 Q_SIGNALS:
  void modelChanged();
  void appIdChanged();
  void knownChanged();
  void appChanged();
  void statusChanged();
  void calloutChanged();
  void factsChanged();
  void betaNoteChanged();
  void screenshotsChanged();
  void whatsNewChanged();
  void informationChanged();

 private:
  std::optional<pello::AppView> current() const;
  std::optional<DownloadProgress> progress(const std::string& id) const;
  void update();
  // The value and the status line alone, which the live download numbers change.
  void updateLive();
  void storeLive(const pello::AppView& app);
  // Stores a value and announces it, only when it changed.
  template <class Value>
  void store(Value& field, Value value, void (AppPageModel::*changed)());

  QPointer<PelloModel> model_;
  QString appId_;
  QString home_;
  bool known_ = false;
  QVariantMap app_;
  QVariantMap status_;
  QVariantMap callout_;
  QVariantList facts_;
  QVariantMap betaNote_;
  QVariantList screenshots_;
  QVariantMap whatsNew_;
  QVariantList information_;
};
