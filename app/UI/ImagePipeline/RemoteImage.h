#pragma once
// A catalog image in a view: the placeholder (a sibling below it) shows until the image is
// there, then the image fades in over 180 ms; an image the memory cache already holds
// shows at once. Drawn from a texture of the pipeline's own decoded image, so that
// emptying the pipeline's memory cache leaves no second copy in a pixmap cache.

#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "ImagePipeline.h"

class RemoteImage : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
  // The side the image is decoded for, in points; 0 takes the larger of width and height.
  Q_PROPERTY(qreal pointSize READ pointSize WRITE setPointSize NOTIFY pointSizeChanged)
  Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
  // Rounds the shown image's corners; 0 leaves them square. Qt Quick clips only to
  // rectangles, so the rounding is drawn into the texture at the size shown.
  Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
  // True while an image for the current address is shown.
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  // How far the image has faded in, 0 to 1; the placeholder fades out against it.
  Q_PROPERTY(qreal shown READ shown NOTIFY shownChanged)

 public:
  enum FillMode { Fit, Fill };
  Q_ENUM(FillMode)

  explicit RemoteImage(QQuickItem* parent = nullptr);

  QUrl url() const { return url_; }
  void setUrl(const QUrl& url);
  qreal pointSize() const { return pointSize_; }
  void setPointSize(qreal points);
  FillMode fillMode() const { return fillMode_; }
  void setFillMode(FillMode mode);
  qreal cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(qreal radius);
  bool ready() const { return ready_; }
  qreal shown() const { return shown_; }

 Q_SIGNALS:
  void urlChanged();
  void pointSizeChanged();
  void fillModeChanged();
  void cornerRadiusChanged();
  void readyChanged();
  void shownChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
  void itemChange(ItemChange change, const ItemChangeData& data) override;
  void geometryChange(const QRectF& now, const QRectF& before) override;

 private:
  // The key the view needs now: none without an address or before it is in a window.
  std::optional<ImagePipeline::Key> currentKey() const;
  // Shows what the current key has, or starts loading it.
  void refresh();
  void show(const ImagePipeline::Key& key, const QImage& image, bool fade);
  void setReady(bool ready);
  void setShown(qreal shown);
  // The `source` part of the image drawn at `size` pixels inside a rounded rectangle.
  static QImage roundedCopy(const QImage& image, const QRectF& source, const QSize& size,
                            qreal radius);

  QUrl url_;
  qreal pointSize_ = 0;
  FillMode fillMode_ = Fit;
  qreal cornerRadius_ = 0;
  // The pixel size and source part the rounded texture was drawn for.
  QSize roundedSize_;
  QRectF roundedSource_;
  std::optional<ImagePipeline::Key> key_;
  // The last image this view loaded, with the key it was loaded for.
  std::optional<ImagePipeline::Key> loadedKey_;
  QImage loaded_;
  bool textureStale_ = false;
  bool ready_ = false;
  qreal shown_ = 0;
  QVariantAnimation fade_;
};
