/*
 * Connects the model and its first-run flow to the QML screens. Their change signals lead to
 * bump(), which updates the checklist and emits changed(); readers then ask again, and state()
 * gathers fresh values for OnboardingRules to turn into pages, as nothing is cached here. Presses
 * take the same path: primary() and skip() work out the current page or footer once more and give
 * its action to run(). Until setModel() supplies a model, readers return empty or default values
 * and presses do nothing.
 */
#include "OnboardingScreen.h"

#include "AppValues.h"

// The checklist is one object for the screen's whole life, owned through its parent; a change of
// model replaces its rows, not the list.
OnboardingScreen::OnboardingScreen(QObject* parent)
    : QObject(parent), checklist_(new DoneChecklistModel(this)) {}

// The rows are updated before changed() goes out, so whoever reacts to it finds the new checklist.
// Without a flow or a model the checklist keeps its last rows, but the signal is still sent.
void OnboardingScreen::bump() {
  if (flow_ && model_) checklist_->setItems(::checklist(*flow_, model_->snapshot()));
  Q_EMIT changed();
}

void OnboardingScreen::setModel(PelloModel* model) {
  if (model == model_) return;
  if (model_) model_->disconnect(this);
  if (flow_) flow_->disconnect(this);
  model_ = model;
  // The flow is always taken from the model, so the two change together; a null model clears both,
  // and bump() below still tells the readers.
  flow_ = model ? model->onboarding() : nullptr;
  if (model_) {
    for (auto signal : {&PelloModel::snapshotChanged, &PelloModel::interfaceChanged,
                        &PelloModel::signedInNameChanged})
      connect(model_, signal, this, &OnboardingScreen::bump);
    if (AccountModel* account = model_->accountModel()) {
      connect(account, &AccountModel::signInStateChanged, this, &OnboardingScreen::bump);
      connect(account, &AccountModel::hasSessionChanged, this, &OnboardingScreen::bump);
    }
  }
  if (flow_) {
    for (auto signal : {&Onboarding::stepChanged, &Onboarding::loginItemChanged,
                        &Onboarding::notificationsChanged, &Onboarding::movingChanged,
                        &Onboarding::moveFailedChanged, &Onboarding::locationChanged,
                        &Onboarding::openAtLoginChanged, &Onboarding::hostChanged,
                        &Onboarding::choicesChanged})
      connect(flow_, signal, this, &OnboardingScreen::bump);
  }
  Q_EMIT modelChanged();
  bump();
}

// A missing flow or model leaves StepState's defaults in place, so a page can be built at any
// time. The snapshot's account comes before the name from a sign-in just made, which fills in
// until the snapshot has the account.
OnboardingRules::StepState OnboardingScreen::state(OnboardingStep step) const {
  OnboardingRules::StepState state;
  state.step = step;
  if (flow_) {
    state.moving = flow_->moving();
    state.moveFailed = flow_->moveFailed();
    state.notifications = flow_->notifications();
    state.loginItem = flow_->loginItem();
    state.openAtLogin = flow_->openAtLogin();
    if (OnboardingHost* host = flow_->host()) state.showsInMenuBar = host->showsInMenuBar();
    // Looked up on the file system: only where it is asked.
    if (step == OnboardingStep::notifications)
      state.notificationSettings = flow_->permissions()->canOpenNotificationSettings();
  }
  if (model_) {
    state.sandboxed = model_->environment().sandboxRoot.has_value();
    if (const auto& account = model_->snapshot().account)
      state.accountName = QString::fromStdString(account->account.name);
    else if (const auto& name = model_->signedInName())
      state.accountName = QString::fromStdString(*name);
    const AccountModel* account = model_->accountModel();
    state.signInFailed =
        account && account->signInState() == AccountModel::SignInState::failed;
  }
  return state;
}

QVariantMap OnboardingScreen::page(const QString& step) const {
  auto known = fromRaw<OnboardingStep>(step.toStdString());
  return known ? page(*known) : QVariantMap{};
}

// The main button's action is left out of the map: QML only draws the title, and primary() finds
// the action itself. The pill key is always there, holding an empty map when there is no pill.
QVariantMap OnboardingScreen::page(OnboardingStep step) const {
  const auto page = OnboardingRules::page(state(step));
  QVariantMap pill;
  if (page.pill)
    pill = {{"kind", page.pill->kind == OnboardingRules::PillKind::done ? "done" : "warning"},
            {"text", page.pill->text}};
  return {{"title", page.title},
          {"detail", page.detail},
          {"titleSize", page.titleSize},
          {"illustrationHeight", page.illustrationHeight},
          {"primaryTitle", page.primaryTitle},
          {"busy", page.busy},
          {"pill", pill},
          {"pillLink", page.pillLink},
          {"loginItemReason", page.loginItemReason}};
}

// Asks for the steps with the same two arguments every time, whatever location the flow reports,
// so the set of keys doesn't depend on where the app runs.
QVariantMap OnboardingScreen::pages() const {
  QVariantMap all;
  for (OnboardingStep step : Onboarding::steps(AppLocation::elsewhere, true))
    all.insert(QString::fromUtf8(rawValue(step)), page(step));
  return all;
}

QVariantMap OnboardingScreen::footer() const {
  if (!flow_) return {};
  const auto footer = currentFooter();
  return {{"title", footer.title}, {"showsSkip", footer.showsSkip}};
}

// Reads flow_ unchecked: callers test it first. The settings lookup runs only on the notifications
// step; elsewhere false is passed, which footer() doesn't read for other steps.
OnboardingRules::Footer OnboardingScreen::currentFooter() const {
  const bool settings = flow_->step() == OnboardingStep::notifications &&
                        flow_->permissions()->canOpenNotificationSettings();
  return OnboardingRules::footer(flow_->step(), flow_->moving(), flow_->notifications(), settings);
}

// Keeps the snapshot's order and counts only listed apps towards the limit, so fewer than `count`
// come back when not enough are listed.
std::vector<pello::AppView> OnboardingScreen::listedApps(std::size_t count) const {
  std::vector<pello::AppView> apps;
  if (!model_) return apps;
  for (const auto& app : model_->snapshot().apps) {
    if (apps.size() == count) break;
    if (app.listed) apps.push_back(app);
  }
  return apps;
}

QVariantList OnboardingScreen::welcomeApps() const {
  QVariantList values;
  for (const auto& app : listedApps(6)) values.push_back(appValue(app));
  return values;
}

QVariantMap OnboardingScreen::notificationApp() const {
  auto apps = listedApps(1);
  return apps.empty() ? QVariantMap{} : appValue(apps.front());
}

// Leaves out the first app, which notificationApp() returns: with A, B and C listed, the notice is
// about A and the others are B and C. One listed app or none gives an empty list.
QStringList OnboardingScreen::notificationOthers() const {
  QStringList names;
  auto apps = listedApps(3);
  for (std::size_t i = 1; i < apps.size(); ++i) names << QString::fromStdString(apps[i].name);
  return names;
}

QVariantList OnboardingScreen::accountApps() const {
  QVariantList values;
  for (const auto& app : listedApps(5)) values.push_back(appValue(app));
  return values;
}

// Looks at the snapshot alone, while state() also accepts a name from a sign-in just made; the
// page can therefore name an account while this is still false.
bool OnboardingScreen::signedIn() const { return model_ && model_->snapshot().account; }

// Works the page out at the moment of the press, so the action fits the state now and not what was
// last drawn. A busy page ignores the press, which keeps a second move from being started while
// one runs.
void OnboardingScreen::primary() {
  if (!flow_) return;
  const auto page = OnboardingRules::page(state(flow_->step()));
  if (page.busy) return;
  run(page.primary);
}

void OnboardingScreen::skip() {
  if (!flow_) return;
  const auto footer = currentFooter();
  // A press that arrives after the button was hidden is dropped here.
  if (footer.showsSkip) run(footer.action);
}

// Relies on primary() and skip() having checked flow_; a new caller has to do the same.
void OnboardingScreen::run(OnboardingRules::Action action) {
  using Action = OnboardingRules::Action;
  switch (action) {
    case Action::next: flow_->next(); break;
    case Action::moveToApplications: flow_->moveToApplications(); break;
    case Action::confirmPlace: flow_->confirmPlace(); break;
    case Action::requestNotifications: flow_->requestNotifications(); break;
    case Action::openNotificationSettings: flow_->permissions()->openNotificationSettings(); break;
    case Action::signIn: signIn(); break;
    case Action::completeWelcome:
      // Without a host there is no one to complete it for.
      if (OnboardingHost* host = flow_->host()) host->completeWelcome();
      break;
  }
}

void OnboardingScreen::signIn() {
  if (!model_) return;
  // The reply may come after the flow or the model is gone, so the callback holds guarded pointers
  // that turn null. It doesn't capture the screen, which may go in the meantime.
  QPointer<Onboarding> flow = flow_;
  QPointer<PelloModel> model = model_;
  model_->signIn([flow, model](bool) {
    if (!flow || !model) return;
    // Whatever the kit said: an account the engine knows, or a session the kit holds.
    const AccountModel* account = model->accountModel();
    // The session counts as well, because the snapshot may not have the account yet when the reply
    // comes. With neither, the flow stays on its step.
    if (model->snapshot().account || (account && account->hasSession()))
      flow->continueAfterSignIn();
  });
}

void OnboardingScreen::openLoginItems() {
  if (flow_) flow_->permissions()->openLoginItemsSettings();
}

// Returns nothing: what the refresh changes comes back through the flow's signals and bump().
void OnboardingScreen::refresh() {
  if (flow_) flow_->refresh();
}
