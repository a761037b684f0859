// The image pipeline against a loopback server (sharing, headers, failures, the disk cache
// when offline, proxies), decoding, and the drawn icons' pixels.

#include <QBuffer>
#include <QColorSpace>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "TestSuites.h"
#include "TestSupport.h"
#include "Downsample.h"
#include "Icons.h"
#include "ImagePipeline.h"
#include "ImageServer.h"
#include "MenuBarGlyph.h"

namespace {

using Key = ImagePipeline::Key;

struct Answer {
  bool done = false;
  QImage image;
};

std::shared_ptr<Answer> ask(const QUrl& url, int pixels = 64) {
  auto answer = std::make_shared<Answer>();
  ImagePipeline::shared().image(Key{url, pixels}, nullptr, [answer](const QImage& image) {
    answer->done = true;
    answer->image = image;
  });
  return answer;
}

// The pipeline's answer, waited for; an unanswered call fails the test through `answered`.
QImage fetch(const QUrl& url, int pixels = 64, bool* answered = nullptr) {
  auto answer = ask(url, pixels);
  bool done = QTest::qWaitFor([&] { return answer->done; }, 15000);
  if (answered) *answered = done;
  return answer->image;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  writer.write(image);
  return bytes;
}

// A JPEG whose EXIF data says "turn me": an APP1 segment with one Orientation entry,
// put right after the start-of-image marker.
QByteArray withOrientation(QByteArray jpeg, quint16 orientation) {
  QByteArray exif("Exif\0\0", 6);
  exif += QByteArray::fromHex("4d4d002a00000008");    // big-endian TIFF, first IFD at 8
  exif += QByteArray::fromHex("0001");                // one entry
  exif += QByteArray::fromHex("011200030000000100");  // Orientation, SHORT, count 1
  exif += char(orientation);
  exif += QByteArray::fromHex("0000");                // value padding
  exif += QByteArray::fromHex("00000000");            // no next IFD
  QByteArray segment = QByteArray::fromHex("ffe1");
  quint16 length = static_cast<quint16>(exif.size() + 2);
  segment += char(length >> 8);
  segment += char(length & 0xff);
  segment += exif;
  return jpeg.insert(2, segment);
}

// The same JPEG claiming another size: its start-of-frame segment's height and width set.
QByteArray withFrameSize(QByteArray jpeg, quint16 width, quint16 height) {
  for (qsizetype at = 2; at + 9 <= jpeg.size() && uchar(jpeg[at]) == 0xff;) {
    uchar marker = uchar(jpeg[at + 1]);
    if (marker == 0xc0 || marker == 0xc2) {
      jpeg[at + 5] = char(height >> 8);
      jpeg[at + 6] = char(height & 0xff);
      jpeg[at + 7] = char(width >> 8);
      jpeg[at + 8] = char(width & 0xff);
      break;
    }
    at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
  }
  return jpeg;
}

QImage halves(int width, int height, QColor left, QColor right) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(left);
  for (int y = 0; y < height; ++y)
    for (int x = width / 2; x < width; ++x) image.setPixelColor(x, y, right);
  return image;
}

bool roughlySameColour(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

int filesUnder(const QString& folder) {
  int files = 0;
  for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
    ++files;
  return files;
}

const char* proxyVariables[] = {"HTTP_PROXY", "http_proxy",  "HTTPS_PROXY", "https_proxy",
                                "ALL_PROXY",  "all_proxy",   "NO_PROXY",    "no_proxy"};

void clearProxyVariables() {
  for (const char* name : proxyVariables) qunsetenv(name);
}

}  // namespace

class ImagesTest : public QObject {
  Q_OBJECT

  QTemporaryDir cacheHome_;

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(cacheHome_.isValid());
    qputenv("XDG_CACHE_HOME", cacheHome_.path().toLocal8Bit());
    clearProxyVariables();
  }
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }
  void cleanup() { clearProxyVariables(); }

  void keyPixels_data() {
    QTest::addColumn<double>("points");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("pixels");
    QTest::newRow("40 pt at 2x") << 40.0 << 2.0 << 128;
    QTest::newRow("32 pt at 2x fits one step exactly") << 32.0 << 2.0 << 64;
    QTest::newRow("33 pt at 2x rounds up to the next step") << 33.0 << 2.0 << 128;
    QTest::newRow("48 pt at 2x shares 40 pt's key") << 48.0 << 2.0 << 128;
    QTest::newRow("80 pt at 2x") << 80.0 << 2.0 << 192;
    QTest::newRow("nothing counts as 1 pt at 1x") << 0.0 << 0.0 << 64;
    QTest::newRow("a fractional scale rounds the pixels up") << 40.0 << 1.25 << 64;
    QTest::newRow("not a number counts as 1") << std::nan("") << std::nan("") << 64;
    QTest::newRow("an endless size stays defined") << HUGE_VAL << 2.0 << 16384;
  }
  void keyPixels() {
    QFETCH(double, points);
    QFETCH(double, scale);
    QFETCH(int, pixels);
    QCOMPARE(Key::pixelsFor(points, scale), pixels);
    QCOMPARE(Key::make(QUrl("https://cdn.example/a.png"), points, scale).text(),
             QString::number(pixels) + "|https://cdn.example/a.png");
  }

  void twentyCallersShareOneLoad() {
    ImageServer server;
    server.addImage("/icon.png", Qt::red, 300, 300);
    server.setDelay("/icon.png", 100);
    int decodes = ImagePipeline::shared().decodeCount();
    std::vector<std::shared_ptr<Answer>> answers;
    for (int i = 0; i < 20; ++i) answers.push_back(ask(server.url("/icon.png"), 128));
    QVERIFY(QTest::qWaitFor(
        [&] { return std::all_of(answers.begin(), answers.end(), [](auto& a) { return a->done; }); },
        15000));
    for (auto& answer : answers) {
      QVERIFY(!answer->image.isNull());
      QCOMPARE(answer->image.size(), QSize(128, 128));
    }
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(ImagePipeline::shared().decodeCount() - decodes, 1);
  }

  // The sizes of one image are one download, decoded once for each size.
  void pixelSizesOfOneImageShareOneRequest() {
    ImageServer server;
    server.addImage("/sizes.png", Qt::red, 300, 300);
    int decodes = ImagePipeline::shared().decodeCount();
    std::vector<std::shared_ptr<Answer>> answers;
    for (int pixels : {64, 128, 192}) answers.push_back(ask(server.url("/sizes.png"), pixels));
    QVERIFY(QTest::qWaitFor(
        [&] { return std::all_of(answers.begin(), answers.end(), [](auto& a) { return a->done; }); },
        15000));
    QCOMPARE(answers[0]->image.size(), QSize(64, 64));
    QCOMPARE(answers[1]->image.size(), QSize(128, 128));
    QCOMPARE(answers[2]->image.size(), QSize(192, 192));
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(ImagePipeline::shared().decodeCount() - decodes, 3);
  }

  void requestsCarryAcceptAndNoCredentials() {
    ImageServer server;
    server.addImage("/a.png", Qt::blue, 10, 10);
    server.addImage("/b.png", Qt::blue, 10, 10);
    server.setCookie("session=secret; Path=/");
    QVERIFY(!fetch(server.url("/a.png")).isNull());
    // A cookie the first answer set must not come back.
    QVERIFY(!fetch(server.url("/b.png")).isNull());
    QCOMPARE(server.requestCount(), 2);
    for (const auto& request : server.requests()) {
      QCOMPARE(request.headers.value("accept"), QByteArray("image/webp,image/png,image/jpeg"));
      QVERIFY(!request.headers.contains("authorization"));
      QVERIFY(!request.headers.contains("cookie"));
    }
  }

  void notFoundIsNullAndTriedAgain() {
    ImageServer server;
    bool answered = false;
    QVERIFY(fetch(server.url("/missing.png"), 64, &answered).isNull());
    QVERIFY(answered);
    QCOMPARE(server.requestCount(), 1);
    QVERIFY(fetch(server.url("/missing.png"), 64, &answered).isNull());
    QVERIFY(answered);
    QCOMPARE(server.requestCount(), 2);
  }

  // An answer past the size of the largest image file is dropped as it comes, whether it
  // says its length or not: the caller hears of no image and the connection is let go.
  void anAnswerThatNeverEndsIsDropped_data() {
    QTest::addColumn<qint64>("announced");
    QTest::newRow("no length") << qint64(-1);
    QTest::newRow("a length past the limit") << qint64(8) * 1024 * 1024 * 1024;
  }
  void anAnswerThatNeverEndsIsDropped() {
    QFETCH(qint64, announced);
    ImageServer server;
    server.addEndless("/endless.png", announced);
    bool answered = false;
    QVERIFY(fetch(server.url("/endless.png"), 64, &answered).isNull());
    QVERIFY(answered);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 15000);
  }

  // Answers a hostile or broken host may send, for several images at once, to the pipeline
  // in a process whose address space may grow only 1 GiB past its start, where memory that
  // grows without end fails to allocate and ends it: every load ends with no image, and the
  // process lives to say so. Sixteen images, each up to the largest image file, would need
  // more than the limit if they were all held at once.
  void hostileAnswersEndWithoutAnImage_data() {
    QTest::addColumn<QString>("shape");  // as image_answers.py names it
    // An answer that ends only by its pace takes a minute whatever the server does:
    // one image for each download place, or the child's own bound would pass first.
    QTest::addColumn<bool>("slow");
    QTest::newRow("no length, an endless body as fast as loopback goes") << "identity" << false;
    QTest::newRow("chunked, never a last chunk") << "chunked" << false;
    QTest::newRow("gzip of zeros, though not asked for") << "gzip" << false;
    QTest::newRow("deflate of zeros, though not asked for") << "deflate" << false;
    QTest::newRow("a length of 1000 before an endless body") << "short-length" << false;
    QTest::newRow("a length of 8 GiB") << "huge-length" << false;
    QTest::newRow("a byte a second, each inside the idle limit") << "trickle" << true;
  }
  void hostileAnswersEndWithoutAnImage() {
    QFETCH(QString, shape);
    QFETCH(bool, slow);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' shadow memory doesn't fit under an address-space limit; without one,
    // a few images take the same paths.
    const QString headroomMiB = "0";
    const int images = slow ? ImagePipeline::simultaneousDownloads : 4;
#else
    const QString headroomMiB = "1024";
    const int images = slow ? ImagePipeline::simultaneousDownloads : 16;
#endif
    QProcess server;
    server.start("/usr/bin/python3", {QString(pelloAppTestDir()) + "/support/image_answers.py", "4"});
    QVERIFY(server.waitForStarted(30000));
    auto stopServer = qScopeGuard([&] {
      server.kill();
      server.waitForFinished(30000);
    });
    QVERIFY(QTest::qWaitFor([&] { return server.canReadLine(); }, 30000));
    const QStringList ports = QString::fromLatin1(server.readLine()).simplified().split(' ');
    QCOMPARE(ports.size(), 4);
    QStringList addresses;
    for (int i = 0; i < images; ++i)
      addresses << QStringLiteral("http://127.0.0.1:%1/%2/%3.png").arg(ports[i % 4], shape).arg(i);

    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CACHE_HOME", cache.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(qEnvironmentVariable("PELLO_IMAGE_CHILD"), QStringList{headroomMiB} + addresses);
    QVERIFY2(child.waitForStarted(30000), qPrintable(child.errorString()));
    auto stopChild = qScopeGuard([&] {
      child.kill();
      child.waitForFinished(30000);
    });
    // A bound on the wait, not a measure: the child gives up on its own after three minutes.
    QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 240000));

    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Each address at three pixel sizes.
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), addresses.size() * 3);
    for (const QString& line : lines) QVERIFY2(line.endsWith(" none"), qPrintable(line));
  }

  void offlineImagesComeFromDisk() {
    ImageServer server;
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Fresh: served from disk without asking. Stale: the request fails, and the fallback
    // that reads only the cache answers.
    server.add("/fresh.png", {encoded(red, "png"), "image/png", "max-age=3600"});
    server.add("/stale.png", {encoded(red, "png"), "image/png", "max-age=0"});
    QVERIFY(!fetch(server.url("/fresh.png")).isNull());
    QVERIFY(!fetch(server.url("/stale.png")).isNull());
    QUrl never = server.url("/never.png");
    server.stop();
    ImagePipeline::shared().emptyMemoryCache();
    QImage fresh = fetch(server.url("/fresh.png")), stale = fetch(server.url("/stale.png"));
    QVERIFY(!fresh.isNull());
    QVERIFY(!stale.isNull());
    QCOMPARE(stale.pixelColor(20, 20), QColor(Qt::red));
    bool answered = false;
    QVERIFY(fetch(never, 64, &answered).isNull());
    QVERIFY(answered);
  }

  void proxies_data() {
    QTest::addColumn<QStringList>("variables");  // NAME=value; {proxy} is the proxy's address
    QTest::addColumn<bool>("viaProxy");
    QTest::newRow("ALL_PROXY") << QStringList{"ALL_PROXY={proxy}"} << true;
    QTest::newRow("all_proxy") << QStringList{"all_proxy={proxy}"} << true;
    QTest::newRow("HTTP_PROXY") << QStringList{"HTTP_PROXY={proxy}"} << true;
    QTest::newRow("http_proxy without a scheme") << QStringList{"http_proxy={hostport}"} << true;
    QTest::newRow("HTTPS_PROXY leaves http alone") << QStringList{"HTTPS_PROXY={proxy}"} << false;
    QTest::newRow("NO_PROXY=127.0.0.1 sends it direct")
        << QStringList{"ALL_PROXY={proxy}", "NO_PROXY=127.0.0.1"} << false;
    QTest::newRow("no_proxy list with spaces")
        << QStringList{"ALL_PROXY={proxy}", "no_proxy=example.com, 127.0.0.1"} << false;
    QTest::newRow("NO_PROXY=*") << QStringList{"ALL_PROXY={proxy}", "NO_PROXY=*"} << false;
    QTest::newRow("NO_PROXY for another host")
        << QStringList{"ALL_PROXY={proxy}", "NO_PROXY=example.com"} << true;
    QTest::newRow("nothing set") << QStringList{} << false;
  }
  void proxies() {
    QFETCH(QStringList, variables);
    QFETCH(bool, viaProxy);
    ImageServer origin, proxy;
    // A path of the row's own, so that no row finds another's answer in the disk cache.
    QString path = QStringLiteral("/p-%1.png").arg(qHash(QString(QTest::currentDataTag())));
    origin.addImage(path, Qt::green, 20, 20);
    QString hostPort = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    for (QString variable : variables) {
      variable.replace("{proxy}", "http://" + hostPort).replace("{hostport}", hostPort);
      qsizetype equals = variable.indexOf('=');
      qputenv(variable.left(equals).toLatin1().constData(), variable.mid(equals + 1).toLatin1());
    }
    QVERIFY(!fetch(origin.url(path)).isNull());
    QCOMPARE(origin.requestCount(), 1);
    QCOMPARE(proxy.requestCount(), viaProxy ? 1 : 0);
    if (viaProxy) QCOMPARE(proxy.requests().first().target, origin.url(path).toEncoded());
  }

  void decode_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("a 4000x3000 JPEG at 256 keeps its aspect within 256") << "large-jpeg";
    QTest::newRow("EXIF orientation 6 comes out turned a quarter clockwise") << "exif-6";
    QTest::newRow("a 100x50 PNG at 256 is not enlarged") << "small-png";
    QTest::newRow("a Display P3 PNG comes out in sRGB, premultiplied") << "display-p3";
    QTest::newRow("garbage bytes give nothing") << "garbage";
    QTest::newRow("a progressive JPEG of 16x16 that claims 6000x6000 gives nothing")
        << "jpeg-claims-more";
    QTest::newRow("a file: PNG decodes like a downloaded one") << "file-png";
    QTest::newRow("a file: FIFO gives nothing at once") << "file-fifo";
    QTest::newRow("a file of 65 MiB gives nothing") << "file-large";
    QTest::newRow("a file: folder gives nothing") << "file-folder";
  }
  void decode() {
    QFETCH(QString, input);
    using ImageDecoding::downsample;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (input == "large-jpeg") {
      QImage image = downsample(encoded(halves(4000, 3000, Qt::red, Qt::blue), "jpeg", 90), 256);
      QVERIFY(!image.isNull());
      QVERIFY(std::max(image.width(), image.height()) <= 256);
      QVERIFY(std::abs(image.width() * 3 - image.height() * 4) <= 4);
      QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    } else if (input == "exif-6") {
      // Red on the left, blue on the right; a quarter turn clockwise puts red on top.
      QByteArray jpeg = withOrientation(encoded(halves(80, 40, Qt::red, Qt::blue), "jpeg", 95), 6);
      QImage image = downsample(jpeg, 256);
      QCOMPARE(image.size(), QSize(40, 80));
      QVERIFY(roughlySameColour(image.pixelColor(20, 10), Qt::red));
      QVERIFY(roughlySameColour(image.pixelColor(20, 70), Qt::blue));
    } else if (input == "small-png") {
      QCOMPARE(downsample(encoded(halves(100, 50, Qt::red, Qt::blue), "png"), 256).size(),
               QSize(100, 50));
    } else if (input == "display-p3") {
      QImage p3(8, 8, QImage::Format_RGB32);
      p3.fill(QColor(200, 100, 50));
      p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
      QImage image = downsample(encoded(p3, "png"), 64);
      QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
      QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
      // The same numbers mean a more saturated colour in P3: converted, red grows.
      QVERIFY(image.pixelColor(4, 4).red() > 205);
    } else if (input == "garbage") {
      QVERIFY(downsample(QByteArray("\x89PNG but not really, just words", 31), 256).isNull());
      QVERIFY(downsample(QByteArray(4096, '\x7f'), 256).isNull());
    } else if (input == "jpeg-claims-more") {
      // A progressive JPEG holds the coefficients of the whole image while it decodes,
      // whatever size it is scaled to: a few hundred bytes would take hundreds of MiB.
      QBuffer buffer;
      buffer.open(QIODevice::WriteOnly);
      QImageWriter writer(&buffer, "jpeg");
      writer.setProgressiveScanWrite(true);
      QVERIFY(writer.write(halves(16, 16, Qt::red, Qt::blue)));
      QByteArray jpeg = withFrameSize(buffer.data(), 6000, 6000);
      QVERIFY(jpeg != buffer.data());
      QVERIFY(downsample(jpeg, 256).isNull());
    } else if (input == "file-png") {
      QString path = folder.filePath("icon.png");
      QImage big(600, 300, QImage::Format_RGB32);
      big.fill(Qt::blue);
      QVERIFY(big.save(path));
      QImage image = fetch(QUrl::fromLocalFile(path), 128);
      QCOMPARE(image.size(), QSize(128, 64));
    } else if (input == "file-fifo") {
      QString path = folder.filePath("pipe.png");
      QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
      QElapsedTimer timer;
      timer.start();
      bool answered = false;
      QVERIFY(fetch(QUrl::fromLocalFile(path), 64, &answered).isNull());
      QVERIFY(answered);
      // Refused rather than read: within a tenth of the wait for an answer.
      QVERIFY(timer.elapsed() < 1500);
    } else if (input == "file-large") {
      QString path = folder.filePath("large.png");
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QVERIFY(file.write(encoded(halves(10, 10, Qt::red, Qt::blue), "png")) > 0);
      QVERIFY(file.resize(65 * 1024 * 1024));
      file.close();
      QVERIFY(fetch(QUrl::fromLocalFile(path)).isNull());
      QVERIFY(!ImageDecoding::readImageFile(path));
    } else if (input == "file-folder") {
      QVERIFY(fetch(QUrl::fromLocalFile(folder.path())).isNull());
    }
  }

  void emptyingMemoryKeepsTheDiskCache() {
    ImagePipeline& pipeline = ImagePipeline::shared();
    QCOMPARE(pipeline.maximumDiskCacheSize(), qint64(100663296));
    QString media = cacheHome_.filePath("com.zembrot.Pello/Media");
    QCOMPARE(QDir(pipeline.diskCacheFolder()).absolutePath(), QDir(media).absolutePath());
    ImageServer server;
    server.addImage("/c.png", Qt::yellow, 50, 50);
    Key key{server.url("/c.png"), 64};
    QVERIFY(!fetch(key.url).isNull());
    QVERIFY(!pipeline.cached(key).isNull());
    int decodes = pipeline.decodeCount();
    int files = filesUnder(media);
    QVERIFY(files > 0);
    pipeline.emptyMemoryCache();
    QVERIFY(pipeline.cached(key).isNull());
    QCOMPARE(filesUnder(media), files);
    // Decoded again, from the disk cache's bytes.
    QVERIFY(!fetch(key.url).isNull());
    QCOMPARE(pipeline.decodeCount() - decodes, 1);
    QCOMPARE(server.requestCount(), 1);
  }

  void initials_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initial");
    QTest::newRow("ß upper-cases to two letters") << QString("ßeta") << QString("SS");
    QTest::newRow("an empty name") << QString() << QString("?");
    QTest::newRow("a precomposed accent") << QString("éclair") << QString("É");
    QTest::newRow("a combining accent stays with its letter")
        << QString("e\u0301clair") << QString("E\u0301");
    QTest::newRow("a character outside the BMP stays whole")
        << QString::fromUtf8("\xf0\x9d\x90\x9a-app") << QString::fromUtf8("\xf0\x9d\x90\x9a");
    QTest::newRow("lower case") << QString("notes") << QString("N");
  }
  void initials() {
    QFETCH(QString, name);
    QFETCH(QString, initial);
    QCOMPARE(initialFor(name), initial);
  }

  void menuBarGlyph_data() {
    QTest::addColumn<bool>("dot");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("alpha");
    QTest::addColumn<double>("ratio");
    QTest::newRow("with the dot: the gap") << true << 12.0 << 5.5 << 0.0 << 2.0;
    QTest::newRow("with the dot: the dot") << true << 14.75 << 3.75 << 1.0 << 2.0;
    QTest::newRow("without: the middle square") << false << 12.0 << 5.5 << 0.7 << 2.0;
    QTest::newRow("without: nothing at the dot") << false << 14.75 << 3.75 << 0.0 << 2.0;
    QTest::newRow("the front square") << false << 12.0 << 12.0 << 1.0 << 2.0;
    QTest::newRow("the back square alone") << false << 2.5 << 2.5 << 0.45 << 2.0;
    // Shrunk below its own size (14 points in the first run's sketch of the menu bar) the
    // whole drawing shrinks, rather than being drawn at full size and cut at the edge.
    QTest::newRow("shrunk: the dot") << true << 14.75 << 3.75 << 1.0 << 14.0 / 18;
    QTest::newRow("shrunk: past the front square") << false << 17.25 << 17.25 << 0.0 << 14.0 / 18;
    QTest::newRow("shrunk: the front square") << false << 12.0 << 12.0 << 1.0 << 14.0 / 18;
  }
  void menuBarGlyph() {
    QFETCH(bool, dot);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, alpha);
    QFETCH(double, ratio);
    QImage image = ratio == 2.0 ? MenuBarGlyph::image(dot) : MenuBarGlyph::image(dot, ratio, Qt::black);
    const int side = int(std::ceil(18 * ratio));
    QCOMPARE(image.size(), QSize(side, side));
    QCOMPARE(image.devicePixelRatio(), ratio);
    QColor pixel = image.pixelColor(int(x * ratio), int(y * ratio));
    QVERIFY2(std::abs(pixel.alphaF() - alpha) < 0.02, qPrintable(QString::number(pixel.alphaF())));
    if (pixel.alpha() > 0) QCOMPARE(pixel.rgb() & 0xffffff, 0u);
  }
};

PELLO_TEST_MAIN(ImagesTest)
#include "images_test.moc"
