// The engine's events as the model applies them, the answer to a tapped notification, the
// restart-to-update intent they share with the screens, and the spoken download progress.
#include "PelloModel.h"

#include <QCoreApplication>
#include <cmath>

#include "Formatting.h"
#include "L10n.h"
#include "Log.h"
#include "NotificationPlanner.h"

void PelloModel::handle(const pello::PelloEvent& event) {
  namespace ev = pello::event;
  std::visit(
      [this]<class E>(const E& e) {
        if constexpr (std::is_same_v<E, ev::changed> || std::is_same_v<E, ev::staged>) {
          refresh();
        } else if constexpr (std::is_same_v<E, ev::progress>) {
          handleProgress(e);
        } else if constexpr (std::is_same_v<E, ev::installed>) {
          userInitiated_.erase(e.productId);
          refresh();
        } else if constexpr (std::is_same_v<E, ev::updated>) {
          handleUpdated(e);
        } else if constexpr (std::is_same_v<E, ev::quitRequested>) {
          // The quit request looks through every process: not on the main thread.
          if (services_.quitApp)
            worker_->post([quit = services_.quitApp, path = e.path, sandboxed = sandboxed()] {
              quit(path, sandboxed);
            });
        } else if constexpr (std::is_same_v<E, ev::failed>) {
          handleFailed(e);
        } else if constexpr (std::is_same_v<E, ev::rolledBack>) {
          handleRolledBack(e);
        } else if constexpr (std::is_same_v<E, ev::pelloUpdateReady>) {
          pelloUpdateReady_ = e.version;
          Q_EMIT pelloUpdateReadyChanged();
          if (onQuietMoment) onQuietMoment();
        } else {
          // accountChanged, signInFailed: the next refresh shows the account's state.
        }
      },
      event);
}

void PelloModel::handleAll(std::vector<pello::PelloEvent> events) {
  for (const auto& event : events) handle(event);
}

void PelloModel::handleProgress(const pello::event::progress& event) {
  liveProgress_[event.productId] = DownloadProgress{event.received, event.total};
  Q_EMIT liveProgressChanged();
  // Only the app's own rows change; no list is made again.
  lists_->showProgress(event.productId);
  announceProgress(event.productId, event.received, event.total);
}

void PelloModel::handleUpdated(const pello::event::updated& event) {
  auto known = app(event.productId);
  const std::string name = known ? known->name : event.productId;
  const bool isManager = snapshot_.pello && snapshot_.pello->id == event.productId;
  if (!isManager) {
    auto state = interface_;
    state.recordUpdate(RecentUpdate{event.productId, name, event.fromVersion, event.toVersion,
                                    nowSeconds()});
    if (!userInitiated_.contains(event.productId))
      NotificationPlanner::quietUpdate(name, nowSeconds(), state);
    setInterface(std::move(state));
  }
  userInitiated_.erase(event.productId);
  saveInterface();
  refresh();
}

void PelloModel::handleFailed(const pello::event::failed& event) {
  const bool byUser = userInitiated_.erase(event.productId) > 0;
  refresh();
  if (byUser || !event.rolledBack) return;
  auto known = app(event.productId);
  if (known && known->installed) postFailed(event.productId, known->name, known->installed->version);
}

void PelloModel::handleRolledBack(const pello::event::rolledBack& event) {
  auto state = interface_;
  std::erase_if(state.recentUpdates, [&](const RecentUpdate& update) {
    return update.productId == event.productId && update.from == event.version;
  });
  // Named as the update named it.
  const auto before = app(event.productId);
  NotificationPlanner::rolledBack(before ? before->name : event.productId, state);
  setInterface(std::move(state));
  saveInterface();
  refresh();
  if (!event.automatic) return;
  if (auto known = app(event.productId)) postFailed(event.productId, known->name, event.version);
}

void PelloModel::respond(const notification::Response& response) {
  if (auto restart = std::get_if<notification::response::restart>(&response)) {
    restartToUpdate(toQString(restart->productId));
    return;
  }
  const auto& open = std::get<notification::response::open>(response);
  setSection(SidebarSection::updates);
  if (open.productId && app(*open.productId)) setPath({AppRoute{*open.productId}});
  if (onShowWindow) onShowWindow();
}

void PelloModel::restartToUpdate(const QString& productId) {
  const std::string id = productId.toStdString();
  userInitiated_.insert(id);
  // The engine saves the relaunch mark, behind any write of its own that is under way:
  // on the worker. A success shows through the events that follow; a refusal is logged and
  // the screens refreshed once it comes.
  worker_->post([engine = engine_, id, guard = guard_] {
    try {
      engine->restartToUpdate(id);
    } catch (const std::exception& error) {
      Log::pello().error(std::string("Restart to update: ") + error.what());
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [guard] {
            if (auto model = *guard) model->refresh();
          },
          Qt::QueuedConnection);
    }
  });
}

void PelloModel::announceProgress(const std::string& productId, std::uint64_t received,
                                  std::uint64_t total) {
  if (total == 0) return;
  auto known = app(productId);
  if (!known) return;
  const double fraction = static_cast<double>(received) / static_cast<double>(total);
  const int quarter = static_cast<int>(std::trunc(4 * fraction));
  auto found = announcedQuarter_.find(productId);
  if (found != announcedQuarter_.end() ? found->second >= quarter : quarter <= 0) return;
  // After the last quarter the mark starts over, so the next download is announced again.
  announcedQuarter_[productId] = quarter < 4 ? quarter : 0;
  // More bytes than announced must not read as more than done.
  const double shown = std::min(fraction, 1.0);
  if (services_.announcer)
    services_.announcer->announce(L10n::format(u"a11y.progress", u"%1$@, %2$@ downloaded",
                                               {toQString(known->name), Formatting::percent(shown)}));
}
