// The model's intents behind the About tab and the Account screen.

#include "AboutRules.h"
#include "Log.h"
#include "PelloModel.h"

void PelloModel::openPrivacyPage() {
  if (!snapshot_.pello || !services_.urlOpener) return;
  if (auto url = AboutRules::privacyUrl(snapshot_.pello->website)) services_.urlOpener->open(*url);
}

void PelloModel::openLicences() {
  if (!environment_.licensesFile || !services_.urlOpener) return;
  services_.urlOpener->open(
      QUrl::fromLocalFile(QString::fromStdString(environment_.licensesFile->string())));
}

void PelloModel::openAccountPage() {
  if (!account_ || !services_.urlOpener) return;
  const QUrl url = account_->accountsURL();
  if (url.isValid() && !url.isEmpty()) services_.urlOpener->open(url);
}

void PelloModel::updateSelf() {
  if (!snapshot_.pello) return;
  const std::string id = snapshot_.pello->id;
  // Its outcome is then the user's own and posts no notification.
  userInitiated_.insert(id);
  try {
    engine_->update(id);
  } catch (const std::exception& error) {
    Log::pello().error("Couldn't update " + id + ": " + error.what());
    refresh();
  }
}
