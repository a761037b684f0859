// Image decoding: the image pipeline's decoder (scaled while reading, turned upright)
// against Qt's plain path, a full QImage::fromData followed by a smooth scale, for a
// 6000×4000 JPEG (quality 90), PNG and, when the plugin is there, WebP, at keys of 128,
// 512 and 1152 pixels. Each case runs in a child process of its own, so that its peak heap
// is the rise of the process's peak resident size (VmHWM) over what it held before the
// decode. Prints wall time, peak heap and output bytes per case, then per format and size
// the ratios baseline/pipeline: JPEG should be at least 1.5× faster with at least 10× less
// peak heap; PNG gains no scaled decoding and should be no slower than 1/1.25 of baseline.
//
//   bench_image_decode [RUNS]   (3 runs per case by default; the median is reported)

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Downsample.h"
#include "bench_program.h"

extern char** environ;

namespace {

const char* const kUsage = "usage: bench_image_decode [RUNS]   (3 runs per case by default)\n";

struct Measure {
  double seconds = 0;
  long long heapBytes = 0;
  long long outputBytes = 0;
};

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes.
long long statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field)) * 1024;
  return 0;
}

// The child: one decode, measured.
int runCase(const QString& file, int pixels, bool pipeline) {
  QFile input(file);
  if (!input.open(QIODevice::ReadOnly)) return 2;
  QByteArray bytes = input.readAll();
  // Load the format's plugin outside the measurement.
  QImageReader(file).size();
  // Reset the peak to what the process holds now.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  long long before = statusBytes("VmRSS:");
  auto start = std::chrono::steady_clock::now();
  QImage image;
  if (pipeline) {
    image = ImageDecoding::downsample(bytes, pixels);
  } else {
    image = QImage::fromData(bytes).scaled(pixels, pixels, Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long long peak = statusBytes("VmHWM:");
  if (image.isNull()) return 3;
  std::printf("%.6f %lld %lld\n", seconds, std::max(0LL, peak - before),
              static_cast<long long>(image.sizeInBytes()));
  return 0;
}

Measure spawnCase(const std::string& self, const QString& file, int pixels, bool pipeline) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::string fileText = file.toStdString(), pixelText = std::to_string(pixels);
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>("--case"),
                          const_cast<char*>(fileText.c_str()), const_cast<char*>(pixelText.c_str()),
                          const_cast<char*>(pipeline ? "pipeline" : "baseline"), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string output;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, got);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Measure measure;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(output.c_str(), "%lf %lld %lld", &measure.seconds, &measure.heapBytes,
                  &measure.outputBytes) != 3) {
    std::fprintf(stderr, "case %s %d failed\n", fileText.c_str(), pixels);
    std::exit(1);
  }
  return measure;
}

// A photograph-like picture: smooth gradients with fine grain, so that neither encoder
// finds it unusually easy.
QImage picture() {
  QImage image(6000, 4000, QImage::Format_RGB32);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> grain(-12, 12);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      int r = 40 + x * 180 / 6000 + grain(random), g = 60 + y * 150 / 4000 + grain(random),
          b = 200 - (x + y) * 120 / 10000 + grain(random);
      row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::answer_help(argc, argv, kUsage);
  QCoreApplication application(argc, argv);
  if (argc == 5 && std::string(argv[1]) == "--case")
    return runCase(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::string(argv[4]) == "pipeline");
  bench_support::refuse_unless(argc == 1 || (argc == 2 && bench_support::is_count(argv[1])), kUsage);
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string self = QCoreApplication::applicationFilePath().toStdString();

  QTemporaryDir folder;
  bench_support::remove_at_end(folder.path().toStdString());
  QImage source = picture();
  struct Input {
    const char* format;
    QString file;
  };
  std::vector<Input> inputs;
  for (const char* format : {"jpeg", "png", "webp"}) {
    if (!QImageWriter::supportedImageFormats().contains(format)) {
      std::printf("%s: no plugin, skipped\n", format);
      continue;
    }
    QString file = folder.filePath(QString("picture.") + format);
    QImageWriter writer(file, format);
    if (std::string(format) != "png") writer.setQuality(90);
    if (!writer.write(source)) {
      std::printf("%s: can't write, skipped\n", format);
      continue;
    }
    inputs.push_back({format, file});
  }
  source = QImage();

  std::printf("%-5s %5s %-8s %10s %12s %12s\n", "input", "px", "decoder", "ms", "peak heap", "output");
  struct Row {
    const char* format;
    int pixels;
    Measure pipeline, baseline;
  };
  std::vector<Row> rows;
  for (const Input& input : inputs) {
    for (int pixels : {128, 512, 1152}) {
      Row row{input.format, pixels, {}, {}};
      for (bool pipeline : {true, false}) {
        std::vector<Measure> measures;
        for (int run = 0; run < runs; ++run) measures.push_back(spawnCase(self, input.file, pixels, pipeline));
        std::sort(measures.begin(), measures.end(),
                  [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
        Measure median = measures[measures.size() / 2];
        median.heapBytes = std::max_element(measures.begin(), measures.end(), [](auto& a, auto& b) {
                             return a.heapBytes < b.heapBytes;
                           })->heapBytes;
        (pipeline ? row.pipeline : row.baseline) = median;
        std::printf("%-5s %5d %-8s %10.1f %12lld %12lld\n", input.format, pixels,
                    pipeline ? "pipeline" : "baseline", median.seconds * 1000, median.heapBytes,
                    median.outputBytes);
      }
      rows.push_back(row);
    }
  }
  std::printf("\nratios baseline/pipeline (above 1: the pipeline is better)\n");
  for (const Row& row : rows) {
    double speed = row.baseline.seconds / row.pipeline.seconds;
    double heap = static_cast<double>(std::max(1LL, row.baseline.heapBytes)) /
                  static_cast<double>(std::max(1LL, row.pipeline.heapBytes));
    std::printf("%-5s %5d: time %.2f, peak heap %.1f\n", row.format, row.pixels, speed, heap);
  }
  return 0;
}
