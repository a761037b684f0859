// A staged copy in a temporary folder: the target changes only on commit, and then holds
// every byte of a source longer than a few chunks with the mode asked for; whatever fails
// or is given up leaves the target's folder as it was.

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <sys/stat.h>

#include "StagedCopy.h"
#include "TestSuites.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace staged_copy_suite {

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

class StagedCopyTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theTargetChangesOnlyWhenAWholeCopyIsCommitted() {
    enum class Source { file, folder, fifo, missing };
    struct Case {
      const char* name;
      Source source;
      bool commit;
      // The copy is given up before this chunk (0: never).
      int giveUpAt;
      bool targetFolderExists;
      bool copied;
    };
    for (const Case& c : {
             Case{"three chunks and a tail, committed", Source::file, true, 0, true, true},
             Case{"a whole copy dropped uncommitted", Source::file, false, 0, true, false},
             Case{"given up before the second chunk", Source::file, true, 2, true, false},
             Case{"a folder", Source::folder, true, 0, true, false},
             // Opening it must not wait for a writer that never comes.
             Case{"a FIFO", Source::fifo, true, 0, true, false},
             Case{"no source", Source::missing, true, 0, true, false},
             Case{"no folder for the target", Source::file, true, 0, false, false},
         }) {
      QTemporaryDir temp;
      const fs::path root = temp.path().toStdString();
      const fs::path source = root / "from" / "App.AppImage";
      const fs::path folder = root / "to";
      const fs::path target = folder / "App.AppImage";
      std::string contents(3 * StagedCopy::chunkSize + 123, '\0');
      for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = char(i * 7 + i / 4096);
      fs::create_directories(source.parent_path());
      switch (c.source) {
        case Source::file: writeFile(source, contents); break;
        case Source::folder: fs::create_directories(source); break;
        case Source::fifo: QCOMPARE(::mkfifo(source.c_str(), 0600), 0); break;
        case Source::missing: break;
      }
      if (c.targetFolderExists) writeFile(target, "old");

      bool made = false;
      {
        int chunks = 0;
        auto copy = StagedCopy::make(source, target, fs::perms(0755),
                                     [&] { return ++chunks != c.giveUpAt; });
        made = copy.has_value();
        if (copy) {
          // Beside the target, hidden, and the target untouched until the commit.
          QVERIFY2(copy->temporary().parent_path() == folder, c.name);
          QVERIFY2(copy->temporary().filename().string().starts_with(".App.AppImage."), c.name);
          QVERIFY2(readFile(target) == "old", c.name);
          QVERIFY2(chunks >= 4, c.name);
          if (c.commit) QVERIFY2(copy->commit().has_value(), c.name);
        } else {
          QVERIFY2(!copy.error().empty(), c.name);
        }
      }
      QVERIFY2(made == (c.source == Source::file && c.giveUpAt == 0 && c.targetFolderExists),
               c.name);
      if (!c.targetFolderExists) {
        QVERIFY2(!fs::exists(folder), c.name);
        continue;
      }
      QVERIFY2(namesIn(folder) == std::vector<std::string>{"App.AppImage"}, c.name);
      if (c.copied) {
        QVERIFY2(readFile(target) == contents, c.name);
        QVERIFY2(fs::status(target).permissions() == fs::perms(0755), c.name);
      } else {
        QVERIFY2(readFile(target) == "old", c.name);
      }
    }
  }
};

PELLO_TEST_GUILESS_MAIN(StagedCopyTest)

}  // namespace staged_copy_suite

#include "staged_copy_test.moc"
