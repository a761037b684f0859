#pragma once
// The main window's rules as QML reads them: which root shows (first run or the split
// view), the sidebar's rows and foot line, the sign-in sheet, the adoption note, and how
// the stack of app pages follows the navigation path. QML lays these out and calls back
// here; every decision is made in ShellRules and the model. Main thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "AppListModel.h"
#include "PelloModel.h"

class AccountModel;

class WindowShell : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(PelloModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool showsOnboarding READ showsOnboarding NOTIFY interfaceChanged)
  // The selected section's raw value: "discover", "library", "updates" or "account".
  Q_PROPERTY(QString section READ section NOTIFY sectionChanged)
  // {section, title, symbol, badge, accessibilityValue} per row, in sidebar order.
  Q_PROPERTY(QVariantList sidebarRows READ sidebarRows NOTIFY snapshotChanged)
  // The same rows kept by section (also their "id"), for the sidebar's view.
  Q_PROPERTY(AppListModel* sidebarList READ sidebarList CONSTANT)
  // {kind: "none", "checking" or "failed", symbol, text}.
  Q_PROPERTY(QVariantMap footLine READ footLine NOTIFY snapshotChanged)
  // The Discover screen's state: {kind: "results", "noResults", "browse", "offlineNotice" or
  // "loading"; searching; banner; bannerText; notice; symbol (of the banner and the
  // notice); fetchedAt (seconds since 1970, or null)}.
  Q_PROPERTY(QVariantMap discover READ discover NOTIFY discoverChanged)
  // The Library screen's state: {kind: "empty", "noUpdates" or "grid"; count of installed
  // apps; apps: the notice's few apps; noticeTitle, noticeDetail, noticeSymbol: what the
  // nothing-pending notice says}.
  Q_PROPERTY(QVariantMap library READ library NOTIFY libraryChanged)
  Q_PROPERTY(bool signInSheetShown READ signInSheetShown NOTIFY accountChanged)
  Q_PROPERTY(bool signInFailed READ signInFailed NOTIFY accountChanged)
  Q_PROPERTY(bool showsAdoptionNote READ showsAdoptionNote NOTIFY adoptionChanged)
  // The note's icons: the first few adopted apps, kept by id.
  Q_PROPERTY(AppListModel* adoptionIcons READ adoptionIcons CONSTANT)
  // The Updates screen's state (UpdatesScreenValues.h); its ready and available rows are
  // the model's lists.
  Q_PROPERTY(QVariantMap updates READ updates NOTIFY updatesChanged)

 public:
  explicit WindowShell(QObject* parent = nullptr);

  PelloModel* model() const { return model_; }
  void setModel(PelloModel* model);

  bool showsOnboarding() const;
  QString section() const;
  QVariantList sidebarRows() const;
  QVariantMap footLine() const;
  QVariantMap discover() const;
  QVariantMap library() const;
  bool signInSheetShown() const;
  bool signInFailed() const;
  bool showsAdoptionNote() const;
  AppListModel* adoptionIcons() { return &adoptionIcons_; }
  AppListModel* sidebarList() { return &sidebarList_; }
  QVariantMap updates() const;

  // The sidebar's selection; an empty or unknown section (the list deselecting) is
  // ignored, so one row stays selected.
  Q_INVOKABLE void select(const QString& section);
  // The sheet's Cancel and Escape.
  Q_INVOKABLE void cancelSignIn();
  // The sheet was closed by the window (Escape, or the window going away).
  Q_INVOKABLE void signInSheetClosed();
  // The adoption note's link: the Settings window on its Apps tab.
  Q_INVOKABLE void openAppSettings();
  // The pages to pop and the app ids to push so that a stack showing `shown` (the app ids
  // above the section's root, bottom first) shows the path: {pops, pushes}.
  Q_INVOKABLE QVariantMap stackChange(const QStringList& shown) const;
  // Going back from the page on top.
  Q_INVOKABLE void back();
  // An app as its page shows it; empty when the snapshot no longer knows the id.
  Q_INVOKABLE QVariantMap app(const QString& id) const;

 Q_SIGNALS:
  void modelChanged();
  void interfaceChanged();
  void sectionChanged();
  void snapshotChanged();
  void accountChanged();
  void adoptionChanged();
  void updatesChanged();
  void discoverChanged();
  void libraryChanged();

 private:
  AccountModel* account() const;
  // Brings the kept lists in line with the model's snapshot.
  void syncLists();

  QPointer<PelloModel> model_;
  AppListModel sidebarList_;
  AppListModel adoptionIcons_;
};
