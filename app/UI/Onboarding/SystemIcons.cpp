/*
 * Serves the desktop theme's icons to QML as images. `create` prepares the theme look-up before it
 * registers the provider. QML then takes an address from `source`, and loading that address ends
 * in `requestImage`, which asks the same look-up again.
 */
#include "SystemIcons.h"

#include <QIcon>
#include <QQmlEngine>

namespace {

constexpr int defaultSide = 128;

}  // namespace

void SystemIcons::setUpThemes() {
  QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
  // A theme that is already set is kept; only an empty name is replaced.
  if (QIcon::themeName().isEmpty()) {
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(QStringLiteral("/usr/share/icons")))
      QIcon::setThemeSearchPaths(paths << QStringLiteral("/usr/share/icons"));
  }
}

QImage SystemIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const QSize side = requestedSize.isValid() && !requestedSize.isEmpty()
                         ? requestedSize
                         : QSize(defaultSide, defaultSide);
  QImage image;
  if (QIcon::hasThemeIcon(id)) image = QIcon::fromTheme(id).pixmap(side).toImage();
  if (image.isNull()) {
    // Nothing to show, and nothing to warn about either.
    image = QImage(side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
  }
  if (size) *size = image.size();
  return image;
}

SystemIcons* SystemIcons::create(QQmlEngine* engine, QJSEngine*) {
  setUpThemes();
  // The engine owns the provider it is given, so one is allocated only when the id is still free.
  if (!engine->imageProvider(QStringLiteral("systemicon")))
    engine->addImageProvider(QStringLiteral("systemicon"), new SystemIconProvider);
  return new SystemIcons(nullptr);
}

bool SystemIcons::has(const QString& name) const { return QIcon::hasThemeIcon(name); }

QString SystemIcons::source(const QString& name) const {
  return has(name) ? QStringLiteral("image://systemicon/") + name : QString();
}
