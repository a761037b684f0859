#pragma once
// Tells when a folder's named entries are removed, replaced or made, or when the folder
// itself, or one of the few folders above it, is removed or moved. It asks the kernel to
// tell it (inotify), so a copy that nobody disturbs is never woken by it; only entries of
// those names and those folders' own fate count, so other programs' files beside them
// wake nothing. Where the system has no watch to give (the user's watches are all in use),
// a look every 2 s stands in, and says so once in the log.

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

class QSocketNotifier;

class FolderWatch final : public QObject {
  Q_OBJECT

 public:
  FolderWatch(std::filesystem::path folder, std::vector<std::string> names,
              QObject* parent = nullptr);
  ~FolderWatch() override;

  // Watches anew whatever is at the folder's path now (a folder made again is a new one).
  void start();
  void stop();

 Q_SIGNALS:
  // Something that may concern the names happened; the owner looks for itself what.
  void changed();

 private:
  void read();
  void fallBack(int error);

  std::filesystem::path folder_;
  std::vector<std::string> names_;
  int inotify_ = -1;
  int folderWatch_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QTimer look_;
  bool toldFallback_ = false;
};
