#pragma once
// The program itself, started as a user starts it, in a home folder of the test's own: its
// own data, configuration, cache and runtime folders, a development sandbox, no session
// bus, and what it says on standard error.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class ProgramRun {
 public:
  // Makes `root`/home and `root`/run (private) for the program.
  explicit ProgramRun(const QString& root);
  // Stops the program if it still runs.
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  QString home() const { return root_ + "/home"; }
  // Change before `start`.
  QProcessEnvironment environment;

  // Starts the program with a sandbox under the root and a backend address nobody serves.
  bool start();
  QProcess& process() { return process_; }
  // What it said so far, for a failure's message.
  QByteArray output();

 private:
  QString root_;
  QProcess process_;
  QByteArray output_;
};
