/*
 * Appends each notification to `delivered`, then logs its title and body as one info line.
 */
#include "LogNotifier.h"

#include "Log.h"

void LogNotifier::deliver(const PelloNotification& notification) {
  delivered.push_back(notification);
  Log::pello().log(zembrot::kit::LogLevel::info,
                   ("Notification: " + title(notification) + ": " + body(notification))
                       .toStdString());
}
