#include "PelloCommands.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QMetaEnum>

#include "L10n.h"

namespace {

QString name(PelloCommands::Command command) {
  return QMetaEnum::fromType<PelloCommands::Command>().valueToKey(int(command));
}

QString text(QStringView key) { return L10n::string(key, L10n::english(key)); }

using Command = PelloCommands::Command;
using Item = PelloCommands::Item;

Item item(Command command, QStringView key, QString shortcut) {
  return {false, command, text(key), std::move(shortcut)};
}

Item separator() { return {true, Command::showWindow, {}, {}}; }

void showWindow(PelloModel& model) {
  if (model.onShowWindow) model.onShowWindow();
}

void show(SidebarSection section, PelloModel& model) {
  // Another section shows its root screen; the current one keeps an open app page.
  model.setSection(section);
  showWindow(model);
}

}  // namespace

PelloCommands::PelloCommands(QObject* parent) : QObject(parent) {}

std::vector<PelloCommands::Menu> PelloCommands::menus() {
  return {
      {text(u"app.name"),
       {item(Command::openSettings, u"menu.settings", "Ctrl+,"),
        item(Command::checkForUpdates, u"command.checkForUpdates", "Ctrl+R"), separator(),
        item(Command::quit, u"menu.quit", "Ctrl+Q")}},
      {text(u"command.edit"), {item(Command::find, u"command.find", "Ctrl+F")}},
      {text(u"command.go"),
       {item(Command::showDiscover, u"sidebar.discover", "Ctrl+1"),
        item(Command::showLibrary, u"sidebar.library", "Ctrl+2"),
        item(Command::showUpdates, u"sidebar.updates", "Ctrl+3"),
        item(Command::showAccount, u"sidebar.account", "Ctrl+4"), separator(),
        item(Command::openSettings, u"menu.settings", "Ctrl+5")}},
  };
}

std::vector<PelloCommands::Binding> PelloCommands::shortcuts() {
  std::vector<Binding> bindings;
  for (const Menu& menu : menus())
    for (const Item& entry : menu.items)
      if (!entry.shortcut.isEmpty()) bindings.push_back({entry.shortcut, entry.command});
  bindings.push_back({"Ctrl+O", Command::showWindow});
  return bindings;
}

void PelloCommands::perform(Command command, PelloModel& model) {
  switch (command) {
    case Command::openSettings:
      model.openSettings();
      break;
    case Command::checkForUpdates:
      model.engine()->checkForUpdates();
      break;
    case Command::quit:
      // After the key or menu event that asked for it has been handled.
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
      break;
    case Command::find:
      showWindow(model);
      model.requestSearch();
      break;
    case Command::showDiscover:
      show(SidebarSection::discover, model);
      break;
    case Command::showLibrary:
      show(SidebarSection::library, model);
      break;
    case Command::showUpdates:
      show(SidebarSection::updates, model);
      break;
    case Command::showAccount:
      show(SidebarSection::account, model);
      break;
    case Command::showWindow:
      showWindow(model);
      break;
  }
}

void PelloCommands::setModel(PelloModel* model) {
  if (model == model_) return;
  model_ = model;
  Q_EMIT modelChanged();
}

void PelloCommands::trigger(const QString& command) {
  bool known = false;
  int value = QMetaEnum::fromType<Command>().keyToValue(command.toUtf8().constData(), &known);
  if (known && model_) perform(Command(value), *model_);
}

QVariantList PelloCommands::menusValue() const {
  QVariantList menus;
  for (const Menu& menu : PelloCommands::menus()) {
    QVariantList items;
    for (const Item& entry : menu.items)
      items.push_back(QVariantMap{
          {"separator", entry.separator},
          {"command", name(entry.command)},
          {"title", entry.title},
          // As the desktop writes it, for the item's label.
          {"shortcut", QKeySequence(entry.shortcut).toString(QKeySequence::NativeText)},
      });
    menus.push_back(QVariantMap{{"title", menu.title}, {"items", items}});
  }
  return menus;
}

QVariantList PelloCommands::shortcutsValue() const {
  QVariantList bindings;
  for (const Binding& binding : shortcuts())
    bindings.push_back(
        QVariantMap{{"sequence", binding.sequence}, {"command", name(binding.command)}});
  return bindings;
}
