// A staged copy in a temporary folder: the target changes only on commit, and then holds
// every byte of a source longer than a few chunks with the mode asked for; whatever fails
// or is given up leaves the target's folder as it was. What a copy killed on its way left
// is gone after the program's next start.

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <list>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramRun.h"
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

  // A move to Applications killed while it copied leaves its hidden partial copy; the
  // program's next start (from the same AppImage) removes it, and nothing else of the
  // folder: not the copy of a move still under way, whether mid-copy or whole and not yet
  // put in place; not the user's own hidden files, whatever their endings; not another
  // file's copy, links, folders, a file some process has open, or another user's file.
  void aCopyCutShortIsRemovedAtTheNextStartAndNothingElse() {
    const QString child = qEnvironmentVariable("PELLO_COPY_CHILD");
    QVERIFY2(QFile::exists(child), "run through CTest, which names the copy child");
    QTemporaryDir temp;
    const fs::path root = temp.path().toStdString();
    const fs::path applications = root / "home" / "Applications";
    const fs::path source = root / "Downloads" / "Zembrot.AppImage";
    const fs::path target = applications / "Zembrot.AppImage";
    fs::create_directories(applications);
    fs::create_directories(source.parent_path());
    writeFile(source, std::string(2 * StagedCopy::chunkSize + 1, 'z'));

    enum class Kind { file, link, folder, heldOpen, theirs, killedMove, moveCopying, moveCopied };
    struct Row {
      const char* why;
      std::string name;  // a move's: the temporary it made
      Kind kind;
      bool kept;
    };
    std::vector<Row> rows = {
        {"a move killed while it copied", {}, Kind::killedMove, false},
        {"a move under way, mid-copy", {}, Kind::moveCopying, true},
        {"a move under way, its copy whole and closed, not yet in place", {}, Kind::moveCopied, true},
        {"the user's backup", ".Zembrot.AppImage.backup", Kind::file, true},
        {"the user's dated copy", ".Zembrot.AppImage.202612", Kind::file, true},
        {"the user's old signature", ".Zembrot.AppImage.sigold", Kind::file, true},
        {"the user's file of six mixed letters and digits", ".Zembrot.AppImage.a1B2c3", Kind::file, true},
        {"open in a running process", ".Zembrot.AppImage.0pen00", Kind::heldOpen, true},
        {"another file's partial copy", ".Other.AppImage.a1B2c3", Kind::file, true},
        {"a name of another form", ".Zembrot.AppImage.tmp", Kind::file, true},
        {"a longer ending", ".Zembrot.AppImage.a1B2c3d", Kind::file, true},
        {"not hidden", "Zembrot.AppImage.a1B2c3", Kind::file, true},
        {"the copy in place", "Zembrot.AppImage", Kind::file, true},
        {"a link", ".Zembrot.AppImage.L1nk00", Kind::link, true},
        {"a folder", ".Zembrot.AppImage.F0lder", Kind::folder, true},
    };
    // Another user's file can only be made as root.
    if (::geteuid() == 0)
      rows.push_back({"another user's", ".Zembrot.AppImage.N0b0dy", Kind::theirs, true});

    // The processes of the rows: moves and a holder of an open file; all gone at the end.
    std::list<QProcess> processes;
    const auto endProcesses = qScopeGuard([&] {
      for (QProcess& process : processes) {
        process.kill();
        process.waitForFinished();
      }
    });
    for (Row& row : rows) {
      const fs::path path = applications / row.name;
      switch (row.kind) {
        case Kind::file:
          writeFile(path, "someone's");
          break;
        case Kind::link:
          writeFile(root / "linked", "someone's");
          fs::create_symlink(root / "linked", path);
          break;
        case Kind::folder:
          fs::create_directories(path);
          break;
        case Kind::heldOpen: {
          writeFile(path, "copying");
          QProcess& holder = processes.emplace_back();
          holder.setStandardInputFile(QString::fromStdString(path.string()));
          holder.start("sleep", {"3600"});
          QVERIFY(holder.waitForStarted(30'000));
          break;
        }
        case Kind::theirs:
          writeFile(path, "someone's");
          QCOMPARE(::chown(path.c_str(), 65534, 65534), 0);
          break;
        case Kind::killedMove:
        case Kind::moveCopying:
        case Kind::moveCopied: {
          const std::vector<std::string> before = namesIn(applications);
          QProcess& copying = processes.emplace_back();
          QStringList arguments{QString::fromStdString(source.string()),
                                QString::fromStdString(target.string())};
          if (row.kind == Kind::moveCopied) arguments << "whole";
          copying.start(child, arguments);
          QVERIFY(copying.waitForReadyRead(30'000));
          QCOMPARE(copying.readLine().trimmed(),
                   QByteArray(row.kind == Kind::moveCopied ? "copied" : "copying"));
          if (row.kind == Kind::killedMove) {
            copying.kill();
            QVERIFY(copying.waitForFinished(30'000));
          }
          std::vector<std::string> made;
          std::ranges::set_difference(namesIn(applications), before, std::back_inserter(made));
          QCOMPARE(made.size(), 1u);
          row.name = made.front();
          // Hidden, beside the target.
          QVERIFY2(row.name.starts_with(".Zembrot.AppImage."), row.name.c_str());
          break;
        }
      }
    }

    ProgramRun program(temp.path());
    program.environment.insert("APPIMAGE", QString::fromStdString(source.string()));
    QVERIFY2(program.start(), qPrintable(program.process().errorString()));
    const Row& killed = rows.front();
    QTRY_VERIFY2_WITH_TIMEOUT(!fs::exists(fs::symlink_status(applications / killed.name)),
                              program.output().constData(), 30'000);
    // The sweep has begun; a program that quits in order ends it first.
    program.process().terminate();
    QVERIFY(program.process().waitForFinished(30'000));
    QStringList wrong;
    for (const Row& row : rows)
      if (fs::exists(fs::symlink_status(applications / row.name)) != row.kept)
        wrong << QString("%1 (%2) was %3").arg(row.why, QString::fromStdString(row.name),
                                               row.kept ? "removed" : "kept");
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
    QVERIFY(fs::exists(root / "linked"));
  }
};

PELLO_TEST_GUILESS_MAIN(StagedCopyTest)

}  // namespace staged_copy_suite

#include "staged_copy_test.moc"
