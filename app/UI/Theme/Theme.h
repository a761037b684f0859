#pragma once
// The colours and lengths every screen shares. The colours that differ between light and
// dark follow Appearance.dark; `changed` tells bindings to read them again.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "RGB.h"

QColor toColor(const RGB& rgb, double alpha = 1.0);

class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  // Text in the accent colour: a deeper shade of it in light, a lighter one in dark, so it
  // reads on the canvas, on cards and on the accent's own tint. Fills and symbols keep
  // `accent`.
  Q_PROPERTY(QColor accentText READ accentText NOTIFY changed)
  // A fill of the accent under white words (a highlighted row, a selection, a count's
  // badge, the first run's main button): the brand colour itself, on which white reads,
  // where the dark appearance's lighter accent would not hold it.
  Q_PROPERTY(QColor accentFill READ accentFill CONSTANT)
  Q_PROPERTY(QColor markTop READ markTop CONSTANT)
  Q_PROPERTY(QColor markBottom READ markBottom CONSTANT)
  Q_PROPERTY(qreal column READ column CONSTANT)
  Q_PROPERTY(qreal margin READ margin CONSTANT)
  Q_PROPERTY(QColor cardFill READ cardFill NOTIFY changed)
  Q_PROPERTY(QColor cardStroke READ cardStroke NOTIFY changed)
  Q_PROPERTY(QColor canvas READ canvas NOTIFY changed)
  // The platform's semantic colours, drawn as macOS draws them.
  Q_PROPERTY(QColor label READ label NOTIFY changed)
  Q_PROPERTY(QColor secondaryLabel READ secondaryLabel NOTIFY changed)
  Q_PROPERTY(QColor tertiaryLabel READ tertiaryLabel NOTIFY changed)
  Q_PROPERTY(QColor quaternaryLabel READ quaternaryLabel NOTIFY changed)
  Q_PROPERTY(QColor green READ green NOTIFY changed)
  Q_PROPERTY(QColor orange READ orange NOTIFY changed)
  // Words in green or orange, which read where the system's own shades don't (in light).
  Q_PROPERTY(QColor greenText READ greenText NOTIFY changed)
  Q_PROPERTY(QColor orangeText READ orangeText NOTIFY changed)
  Q_PROPERTY(QColor separator READ separator NOTIFY changed)

 public:
  explicit Theme(QObject* parent = nullptr);

  bool dark() const;
  QColor accent() const;
  QColor accentText() const;
  QColor accentFill() const;
  QColor markTop() const { return QColor::fromRgbF(123 / 255.0, 116 / 255.0, 1.0); }
  QColor markBottom() const { return QColor::fromRgbF(74 / 255.0, 66 / 255.0, 224 / 255.0); }
  qreal column() const { return 1120; }
  qreal margin() const { return 36; }
  QColor cardFill() const;
  QColor cardStroke() const;
  QColor canvas() const;
  QColor label() const;
  QColor secondaryLabel() const;
  QColor tertiaryLabel() const;
  QColor quaternaryLabel() const;
  QColor green() const;
  QColor orange() const;
  QColor greenText() const;
  QColor orangeText() const;
  QColor separator() const;

 Q_SIGNALS:
  void changed();
};

// The label font sizes, in logical pixels (a point of the design is a pixel here).
class Typography : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString family READ family CONSTANT)
  Q_PROPERTY(QFont title2 READ title2 CONSTANT)
  Q_PROPERTY(QFont title3 READ title3 CONSTANT)
  Q_PROPERTY(QFont headline READ headline CONSTANT)
  Q_PROPERTY(QFont body READ body CONSTANT)
  Q_PROPERTY(QFont callout READ callout CONSTANT)
  Q_PROPERTY(QFont subheadline READ subheadline CONSTANT)
  Q_PROPERTY(QFont caption READ caption CONSTANT)

 public:
  using QObject::QObject;
  static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
  // The text face with digits of one width, for numbers that line up or change in place:
  // the figures face first for the digits and their punctuation, the text face for the rest.
  Q_INVOKABLE static QFont figures(int pixelSize, int weight = QFont::Normal);
  QString family() const { return QStringLiteral("Inter"); }
  QFont title2() const { return font(17); }
  QFont title3() const { return font(15); }
  QFont headline() const { return font(13, QFont::Bold); }
  QFont body() const { return font(13); }
  QFont callout() const { return font(12); }
  QFont subheadline() const { return font(11); }
  QFont caption() const { return font(10); }
};
