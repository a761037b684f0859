#pragma once
// The first run's pictures as values: the sample notification of the notifications step,
// the fan of app icons of the account step, the done step's confetti and where the bell
// sits on the notification card. Pure.

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

namespace PictureRules {

struct Banner {
  // The maker's mark instead of the app's icon.
  bool showsMark;
  QString title;
  QString body;
};

// The sample speaks of `appName` (the first listed app; none for the application itself):
// told everything, the notice of updates installed to it and `others`; else the notice that
// its version (`latestVersion`, "2.0" when unknown) waits for a restart. The same texts
// as the real notices.
Banner banner(const std::optional<QString>& appName, const std::optional<QString>& latestVersion,
              const QStringList& others, bool everything);

// App `index` of `count` in the account picture's fan: its offset from the centre, its turn
// in degrees, and when it moves out, in seconds after the picture appeared.
struct FanPlace {
  QPointF offset;
  double rotation;
  double delay;
};
FanPlace fan(int index, int count, bool appeared);

// Confetti piece `k` of twelve: its offset, turn and whether it is in the accent (the
// others in the mark's top colour).
struct Confetti {
  QPointF offset;
  double rotation;
  bool accent;
};
Confetti confetti(int k, bool appeared);

// The centre of the bell's disc on a notification card of this size.
QPointF bellCentre(QSizeF card);

}  // namespace PictureRules
