// Draws the application's SVG icon as a square PNG of the given edge, for the hicolor
// theme's fixed sizes: icon_png <in.svg> <out.png> <pixels>.

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: icon_png <in.svg> <out.png> <pixels>\n";
    return 2;
  }
  const int pixels = std::atoi(argv[3]);
  QSvgRenderer renderer{QString::fromLocal8Bit(argv[1])};
  if (!renderer.isValid() || pixels <= 0) {
    std::cerr << "icon_png: can't draw " << argv[1] << "\n";
    return 1;
  }
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  painter.end();
  return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
