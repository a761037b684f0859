#include "Featured.h"

#include <QUrl>
#include <algorithm>

#include "Names.h"
#include "Strings.generated.h"

QString eyebrow(const pello::AppView& app) {
  QString line;
  const bool preRelease = app.installed && app.installed->version.find('-') != std::string::npos;
  if (app.available && app.available->channel != pello::Channel::stable)
    line = L10n::discoverEyebrowBeta();
  // An installed copy is judged by its version only when nothing is on offer: an offered
  // stable release is never called a beta, whatever the installed version looks like.
  else if (!app.available && preRelease && app.channel != pello::Channel::stable)
    line = L10n::discoverEyebrowBeta();
  else if (app.installed && app.available)
    line = L10n::discoverEyebrowNewVersion();
  else
    line = Names::category(app.category);
  return line.toUpper();
}

FeaturedArt featuredArt(const pello::AppView& app) {
  if (app.screenshots.empty()) return {};
  const pello::Screenshot& first = app.screenshots.front();
  const QString address = QString::fromStdString(first.url);
  if (address.isEmpty() || !QUrl(address, QUrl::StrictMode).isValid()) return {};
  // A size the catalog left out (0) counts as 1, so the ratio stays finite.
  const double w = std::max<double>(first.width, 1);
  const double h = std::max<double>(first.height, 1);
  const double ratio = w / h;
  const bool landscape = ratio > 1;
  const double height = landscape ? 300 : 330;
  return {FeaturedArt::Form::screenshot, std::min(ratio * height, 560.0), height,
          landscape ? -60.0 : 70.0};
}
