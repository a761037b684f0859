/*
 * Prepares a private home and runtime folder under the root, points a copy of the test's
 * environment at them, and starts the program with its standard error merged into its standard
 * output.
 */
#include "ProgramRun.h"

#include <QDir>
#include <QFile>

#include "TestSupport.h"

ProgramRun::ProgramRun(const QString& root) : root_(root) {
  QDir().mkpath(home());
  QDir().mkpath(root_ + "/run");
  // The XDG base directory specification wants the runtime folder open to its owner alone, mode
  // 0700.
  QFile::setPermissions(root_ + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", home());
  environment.insert("XDG_DATA_HOME", home() + "/.local/share");
  environment.insert("XDG_CONFIG_HOME", home() + "/.config");
  environment.insert("XDG_CACHE_HOME", home() + "/.cache");
  environment.insert("XDG_RUNTIME_DIR", root_ + "/run");
  environment.remove("DBUS_SESSION_BUS_ADDRESS");
  environment.remove("APPIMAGE");
  // No journal: what it says goes to standard error.
  environment.insert("SYSTEMD_JOURNAL_STREAM", "");
}

ProgramRun::~ProgramRun() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished();
}

bool ProgramRun::start() {
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(QString(pelloAppBinDir()) + "/zembrot-pello",
                 {"--sandbox", root_ + "/sandbox", "--api", "http://127.0.0.1:9"});
  return process_.waitForStarted(30'000);
}

QByteArray ProgramRun::output() {
  // readAll empties the process's buffer, so the text is gathered here and each call returns
  // everything since the start.
  output_ += process_.readAll();
  return output_;
}
