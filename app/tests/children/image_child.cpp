// The image pipeline in a process of its own whose address space may grow only so far, for
// the tests of answers that would take the memory: `pello_image_child HEADROOM_MIB URL...`
// asks the shared pipeline for every address at several pixel sizes at once, then says one
// line per answer, "PIXELS|URL none" or "PIXELS|URL WIDTHxHEIGHT", and ends with 0. An
// answer that hasn't come within its bound is said as "PIXELS|URL unanswered". A headroom
// of 0 sets no limit (the sanitizers' shadow memory doesn't fit under one).

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "ImagePipeline.h"
#include "address_space_limit.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::size_t headroom = std::strtoull(argv[1], nullptr, 10) * 1024 * 1024;
  QCoreApplication application(argc, argv);
  ImagePipeline& pipeline = ImagePipeline::shared();
  if (headroom > 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = zembrot::testing::address_space_in_use() + headroom;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 125;
  }

  std::map<std::string, std::string> answers;
  for (int i = 2; i < argc; ++i) {
    for (int pixels : {64, 128, 192}) {
      ImagePipeline::Key key{QUrl(QString::fromLocal8Bit(argv[i])), pixels};
      std::string name = key.text().toStdString();
      answers[name] = "unanswered";
      pipeline.image(key, nullptr, [&answers, name](const QImage& image) {
        answers[name] = image.isNull() ? std::string("none")
                                       : std::to_string(image.width()) + "x" +
                                             std::to_string(image.height());
      });
    }
  }
  auto unanswered = [&] {
    for (const auto& [name, answer] : answers)
      if (answer == "unanswered") return true;
    return false;
  };
  // A bound that only stops a hang; the caller's own wait is longer. The timer wakes the
  // wait for the bound to be looked at: processEvents with a time of its own doesn't wait.
  QDeadlineTimer bound(std::chrono::minutes(3));
  QTimer wake;
  wake.start(1000);
  while (unanswered() && !bound.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  for (const auto& [name, answer] : answers) std::printf("%s %s\n", name.c_str(), answer.c_str());
  std::fflush(stdout);
  // Straight out: loads still running would only be torn down.
  std::_Exit(0);
}
