#pragma once
// The first-run screen's go-between: takes the flow from the central model, and gives QML
// each step's page (OnboardingRules) with the apps its picture shows, the footer, and the
// actions of the buttons. Every decision is made in the rules and the flow; QML lays them
// out. Main thread only.

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "DoneChecklistRules.h"
#include "Onboarding.h"
#include "OnboardingRules.h"
#include "PelloModel.h"

class OnboardingScreen : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(PelloModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(Onboarding* flow READ flow NOTIFY modelChanged)
  // Each step's page as it would show now, by the step's raw value (see page()).
  Q_PROPERTY(QVariantMap pages READ pages NOTIFY changed)
  // {title, showsSkip}: the footer's right-hand button for the current step.
  Q_PROPERTY(QVariantMap footer READ footer NOTIFY changed)
  // The apps of the pictures: the first six, the first, the names of the second and
  // third, and the first five of the listed apps, in snapshot order.
  Q_PROPERTY(QVariantList welcomeApps READ welcomeApps NOTIFY changed)
  Q_PROPERTY(QVariantMap notificationApp READ notificationApp NOTIFY changed)
  Q_PROPERTY(QStringList notificationOthers READ notificationOthers NOTIFY changed)
  Q_PROPERTY(QVariantList accountApps READ accountApps NOTIFY changed)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  // The done step's rows, kept up to date; a row that stays keeps its delegate.
  Q_PROPERTY(DoneChecklistModel* checklist READ checklist CONSTANT)

 public:
  explicit OnboardingScreen(QObject* parent = nullptr);

  PelloModel* model() const { return model_; }
  void setModel(PelloModel* model);
  Onboarding* flow() const { return flow_; }
  QVariantMap pages() const;

  // What the rules read now, for `step`.
  OnboardingRules::StepState state(OnboardingStep step) const;
  // {title, detail, titleSize, illustrationHeight, primaryTitle, busy, pill: {kind, text}
  // or empty, pillLink, loginItemReason} of `step` (by raw value) as it would show now.
  Q_INVOKABLE QVariantMap page(const QString& step) const;
  QVariantMap page(OnboardingStep step) const;
  QVariantMap footer() const;
  QVariantList welcomeApps() const;
  QVariantMap notificationApp() const;
  QStringList notificationOthers() const;
  QVariantList accountApps() const;
  bool signedIn() const;
  DoneChecklistModel* checklist() const { return checklist_; }

  // The main button of the current step; nothing while it is busy.
  Q_INVOKABLE void primary();
  // The footer's right-hand button; nothing while it is hidden.
  Q_INVOKABLE void skip();
  Q_INVOKABLE void openLoginItems();
  Q_INVOKABLE void refresh();

 Q_SIGNALS:
  void modelChanged();
  void changed();

 private:
  // Only while there is a flow.
  OnboardingRules::Footer currentFooter() const;
  void run(OnboardingRules::Action action);
  void signIn();
  void bump();
  std::vector<pello::AppView> listedApps(std::size_t count) const;

  QPointer<PelloModel> model_;
  QPointer<Onboarding> flow_;
  DoneChecklistModel* checklist_;
};
