/*
 * Shows one image in a Qt Quick item and fades it in when it had to be loaded. Changes of address,
 * point size, window or geometry lead to refresh(), which works out the wanted key and either
 * shows an image at hand or asks the pipeline for one. show() stores the result, and
 * updatePaintNode() turns it into scene graph nodes. key_ is what the item wants and loadedKey_
 * what loaded_ holds; nothing is drawn unless they agree. Qt calls updatePaintNode() while the GUI
 * thread is blocked, which is why it may read these members without a lock.
 */
#include "RemoteImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGOpacityNode>

RemoteImage::RemoteImage(QQuickItem* parent) : QQuickItem(parent) {
  // Without this flag Qt doesn't call updatePaintNode().
  setFlag(ItemHasContents);
  fade_.setDuration(180);
  fade_.setEasingCurve(QEasingCurve::OutQuad);
  fade_.setStartValue(0.0);
  fade_.setEndValue(1.0);
  connect(&fade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setShown(value.toReal()); });
}

void RemoteImage::setUrl(const QUrl& url) {
  if (url == url_) return;
  url_ = url;
  Q_EMIT urlChanged();
  refresh();
}

void RemoteImage::setPointSize(qreal points) {
  if (qFuzzyCompare(points, pointSize_)) return;
  pointSize_ = points;
  Q_EMIT pointSizeChanged();
  refresh();
}

void RemoteImage::setFillMode(FillMode mode) {
  if (mode == fillMode_) return;
  fillMode_ = mode;
  Q_EMIT fillModeChanged();
  // No new texture is asked for here: the mode changes the rectangles, and painting rebuilds a
  // rounded texture when they differ.
  update();
}

void RemoteImage::setCornerRadius(qreal radius) {
  if (qFuzzyCompare(radius, cornerRadius_)) return;
  cornerRadius_ = radius;
  // The corners are drawn into the texture's own pixels, so a new radius needs a new texture.
  textureStale_ = true;
  Q_EMIT cornerRadiusChanged();
  update();
}

// There is no key without a window, since the pixel ratio comes from it. An item 100 points wide
// at ratio 2 needs 200 pixels, which the key rounds up to 256.
std::optional<ImagePipeline::Key> RemoteImage::currentKey() const {
  if (url_.isEmpty() || !window()) return std::nullopt;
  qreal points = pointSize_ > 0 ? pointSize_ : std::max(width(), height());
  return ImagePipeline::Key::make(url_, points, window()->effectiveDevicePixelRatio());
}

void RemoteImage::refresh() {
  std::optional<ImagePipeline::Key> key = currentKey();
  // Small resizes stop here: 100 and 120 points at ratio 2 both give 256. A load that failed also
  // leaves key_ set, so the item asks again when its key changes.
  if (key == key_) return;
  key_ = key;
  // A fade still running would go on raising the opacity of whatever comes next.
  fade_.stop();
  if (!key) {
    setReady(false);
    setShown(0);
    update();
    return;
  }
  // An item that leaves its window and comes back finds its image here, without a fade or a
  // request.
  if (loadedKey_ == key && !loaded_.isNull()) {
    show(*key, loaded_, false);
    return;
  }
  ImagePipeline& pipeline = ImagePipeline::shared();
  if (QImage hit = pipeline.cached(*key); !hit.isNull()) {
    show(*key, hit, false);
    return;
  }
  setReady(false);
  setShown(0);
  update();
  ImagePipeline::Key wanted = *key;
  // Passing the item as the receiver keeps the callback, which holds a bare pointer to it, from
  // running after its destruction.
  pipeline.image(wanted, this, [this, wanted](const QImage& image) {
    // A result for a key the view has since left would cover the image it now wants.
    if (image.isNull() || key_ != wanted) return;
    show(wanted, image, true);
  });
}

void RemoteImage::show(const ImagePipeline::Key& key, const QImage& image, bool fade) {
  // The cache key identifies the pixel data, so showing the same image again doesn't upload it
  // again.
  if (loadedKey_ != key || loaded_.cacheKey() != image.cacheKey()) textureStale_ = true;
  loadedKey_ = key;
  loaded_ = image;
  setReady(true);
  if (fade) {
    setShown(0);
    fade_.start();
  } else {
    setShown(1);
  }
  update();
}

void RemoteImage::setReady(bool ready) {
  if (ready == ready_) return;
  ready_ = ready;
  Q_EMIT readyChanged();
}

void RemoteImage::setShown(qreal shown) {
  if (qFuzzyCompare(shown, shown_)) return;
  shown_ = shown;
  Q_EMIT shownChanged();
  update();
}

void RemoteImage::itemChange(ItemChange change, const ItemChangeData& data) {
  QQuickItem::itemChange(change, data);
  // Either change can alter the key: the first gives or takes away the window, the second changes
  // its pixel ratio.
  if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) refresh();
}

void RemoteImage::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  // With a point size set, the geometry has no part in the key and a repaint is enough.
  if (pointSize_ <= 0) refresh();
  update();
}

QSGNode* RemoteImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  bool showing = ready_ && key_ && loadedKey_ == key_ && !loaded_.isNull() && width() > 0 &&
                 height() > 0;
  auto* root = static_cast<QSGOpacityNode*>(old);
  if (!showing) {
    // Returning null doesn't free the old node, so it is deleted here together with its children.
    delete root;
    return nullptr;
  }
  if (!root) {
    root = new QSGOpacityNode;
    textureStale_ = true;
  }
  // Fit keeps the whole image inside the frame; fill covers the frame and crops the
  // image's middle. Either way centred, aspect kept.
  QSizeF image = loaded_.size();
  QRectF frame = boundingRect();
  QRectF source(QPointF(0, 0), image);
  QRectF target = frame;
  // A 200 × 100 image in a 100 × 100 frame: fit draws all of it into 100 × 50, starting 25 down;
  // fill draws the 100 × 100 piece that starts 50 from the image's left edge.
  if (fillMode_ == Fit) {
    QSizeF fitted = image.scaled(frame.size(), Qt::KeepAspectRatio);
    target = QRectF(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
  } else {
    QSizeF cropped = frame.size().scaled(image, Qt::KeepAspectRatio);
    source = QRectF(QPointF((image.width() - cropped.width()) / 2,
                            (image.height() - cropped.height()) / 2),
                    cropped);
  }
  const bool rounded = cornerRadius_ > 0;
  const qreal ratio = window()->effectiveDevicePixelRatio();
  const QSize pixelSize = (target.size() * ratio).toSize();
  // A rounded texture is made for one crop at one size in device pixels, so a change of either
  // makes it useless. A plain one holds the whole image and just gets new rectangles.
  if (rounded && (pixelSize != roundedSize_ || source != roundedSource_)) textureStale_ = true;

  auto* node = static_cast<QSGImageNode*>(root->firstChild());
  if (!node || textureStale_) {
    if (node) {
      root->removeChildNode(node);
      delete node;
    }
    QImage texture = loaded_;
    if (rounded) {
      // The radius is in points and the copy in device pixels: 12 at ratio 2 becomes 24.
      texture = roundedCopy(loaded_, source, pixelSize, cornerRadius_ * ratio);
      roundedSize_ = pixelSize;
      roundedSource_ = source;
    }
    QQuickWindow::CreateTextureOptions options = QQuickWindow::TextureHasMipmaps;
    if (texture.hasAlphaChannel()) options |= QQuickWindow::TextureHasAlphaChannel;
    node = window()->createImageNode();
    node->setTexture(window()->createTextureFromImage(texture, options));
    // The node frees its texture, so deleting the node above releases the replaced texture as
    // well.
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
    node->setMipmapFiltering(QSGTexture::Linear);
    root->appendChildNode(node);
    textureStale_ = false;
  }
  // Set at each paint, because the frame or the fill mode may have changed while the texture
  // stayed.
  node->setRect(target);
  // The rounded copy is already cropped, so it is shown whole; applying `source` again would crop
  // it twice.
  node->setSourceRect(rounded ? QRectF(QPointF(0, 0), QSizeF(roundedSize_)) : source);
  // The fade works through the opacity node, so its steps reuse the texture.
  root->setOpacity(shown_);
  return root;
}

QImage RemoteImage::roundedCopy(const QImage& image, const QRectF& source, const QSize& size,
                                qreal radius) {
  // At least one pixel each way, because a painter can't draw on an empty image.
  QImage copy(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  // A new image's pixels are uninitialised, and the clip below leaves the corners unpainted.
  copy.fill(Qt::transparent);
  QPainter painter(&copy);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(copy.size())), radius, radius);
  painter.setClipPath(shape);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(copy.size())), image, source);
  return copy;
}
