#pragma once
// A window of soft shadows as the screens draw them, for the test that draws it at every
// scale factor (shadows_test.cpp) and the program that draws it in a process of its own,
// under the factor it is given (shadow_scene.cpp).

#include <QColor>
#include <QRectF>
#include <QString>

namespace shadow_scene {

// One shadow of the scene, as it is written in it.
struct Drawn {
  const char* name;
  QRectF shape;
  qreal radius, blur, offsetY;
  QColor colour;
};

// The shadows of an app card's icon (its glow and its own), a card, a card's hairline,
// the featured card and its artwork, in their colours, and one too small to be stretched
// from the nine-patch, each clear of the others.
inline const Drawn shadows[] = {
    {"icon glow", {40, 40, 52, 52}, 11.5, 8.5, 6.5, QColor::fromRgbF(0.3f, 0.5f, 0.9f, 0.42f)},
    {"icon", {40, 140, 52, 52}, 11.5, 1.5, 1, QColor::fromRgbF(0, 0, 0, 0.1f)},
    {"card", {160, 40, 220, 120}, 22, 14, 6, QColor::fromRgbF(0, 0, 0, 0.05f)},
    {"hairline", {460, 40, 80, 60}, 22, 0.5, 0.5, QColor::fromRgbF(0, 0, 0, 0.04f)},
    {"featured", {40, 260, 330, 90}, 30, 6, 4, QColor::fromRgbF(0, 0, 0, 0.14f)},
    {"artwork", {460, 200, 90, 80}, 14, 24, 16, QColor::fromRgbF(0, 0, 0, 0.28f)},
    {"small", {460, 380, 14, 12}, 6, 12, 3, QColor::fromRgbF(0.3f, 0.1f, 0.5f, 0.6f)},
};

inline constexpr int width = 620, height = 440;

// The window, white, with every shadow of the table.
inline QString qml() {
  QString body;
  for (const Drawn& shadow : shadows)
    body += QString(
                "Shadow { x: %1; y: %2; width: %3; height: %4; radius: %5; blur: %6; "
                "offsetY: %7; color: \"%8\" }\n")
                .arg(shadow.shape.x())
                .arg(shadow.shape.y())
                .arg(shadow.shape.width())
                .arg(shadow.shape.height())
                .arg(shadow.radius)
                .arg(shadow.blur)
                .arg(shadow.offsetY)
                .arg(shadow.colour.name(QColor::HexArgb));
  return QString(
             "import QtQuick\nimport Zembrot.Pello\n"
             "Window { width: %1; height: %2; color: \"white\"; visible: true\n")
             .arg(width)
             .arg(height) +
         body + "}";
}

}  // namespace shadow_scene
