/*
 * Appends each call to one list as text, a bool as 1 or 0 ("notifies:1"), from which saves() picks
 * the "save:" entries and strips those five characters.
 */
#include "RecordingHost.h"

void RecordingHost::setShowsInMenuBar(bool value) {
  calls << QString("showsInMenuBar:%1").arg(value);
  menuBar = value;
}

void RecordingHost::setNotifiesInstalledUpdates(bool value) {
  calls << QString("notifies:%1").arg(value);
  notifies = value;
}

void RecordingHost::saveOnboardingStep(OnboardingStep step) {
  calls << "save:" + QString::fromUtf8(rawValue(step));
}

QStringList RecordingHost::saves() const {
  QStringList steps;
  for (const QString& call : calls)
    if (call.startsWith("save:")) steps << call.mid(5);
  return steps;
}
