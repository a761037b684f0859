/*
 * Writes a service file for each activatable name and an open session-bus configuration into the
 * temporary folder, runs dbus-daemon on them and keeps the address it prints. Clients then connect
 * to that address by name, and the destructor closes those connections before it stops the daemon.
 */
#include "PrivateBus.h"

#include <QDir>

#include "TestSupport.h"

PrivateBus::PrivateBus(const QStringList& activatable) {
  const QString services = dir_.path() + "/services";
  QDir().mkpath(services);
  for (const QString& name : activatable)
    writeFile((services + "/" + name + ".service").toStdString(),
              "[D-BUS Service]\nName=" + name.toStdString() + "\nExec=/bin/false\n");
  const QString config = dir_.path() + "/bus.conf";
  writeFile(config.toStdString(),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=" +
                dir_.path().toStdString() + "</listen><servicedir>" + services.toStdString() +
                "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
                "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
  daemon_.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + config});
  // With nothing printed in 30 seconds the address stays empty, which is how started() tells that
  // the bus failed.
  if (!daemon_.waitForReadyRead(30'000)) return;
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
  daemon_.terminate();
  daemon_.waitForFinished();
}

QDBusConnection PrivateBus::connection(const QString& name) {
  // Kept once per name, as connectToBus hands back the open connection for a known name.
  if (!names_.contains(name)) names_.push_back(name);
  return QDBusConnection::connectToBus(address_, name);
}
