/*
 * Defines the application's commands as one table of menus and carries them out. shortcuts()
 * derives its key bindings from menus(), and the QVariant forms hand out both as lists of maps,
 * with commands written as enum key names. Commands come back by name along two paths: trigger
 * performs them on the model, while undo, redo, cut, copy, paste and select all go through apply
 * to a text editor object. perform does nothing for that second group, so a caller has to choose
 * the path by the kind of command.
 */
#include "PelloCommands.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QMetaEnum>
#include <optional>

#include "L10n.h"

// File-specific helper names: the library compiles in unity batches.
namespace {

// The key name is more than a label: commandNamed reads it back, and apply calls the editor's
// method of that name, so renaming an enum value changes behaviour.
QString commandName(PelloCommands::Command command) {
  return QMetaEnum::fromType<PelloCommands::Command>().valueToKey(int(command));
}

std::optional<PelloCommands::Command> commandNamed(const QString& name) {
  bool known = false;
  // For an unknown name keyToValue returns -1, which is no command, so the flag decides and the
  // value is not used.
  const int value = QMetaEnum::fromType<PelloCommands::Command>().keyToValue(
      name.toUtf8().constData(), &known);
  if (!known) return std::nullopt;
  return PelloCommands::Command(value);
}

// Qt Quick's text input (TextField) and text edit (TextArea, selectable texts).
bool isTextEditor(const QObject* object) {
  // Matches by class name, as these Qt Quick types have no public header; subclasses match too,
  // and null is no editor.
  return object && (object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit"));
}

QString commandTitle(QStringView key) { return L10n::string(key, L10n::english(key)); }

PelloCommands::Item commandItem(PelloCommands::Command command, QStringView key, QString shortcut) {
  return {false, command, commandTitle(key), std::move(shortcut)};
}

PelloCommands::Item commandSeparator() {
  // An item has to carry some command, so showWindow fills the place; readers must test the
  // separator flag first. The empty shortcut keeps separators out of shortcuts().
  return {true, PelloCommands::Command::showWindow, {}, {}};
}

void showMainWindow(PelloModel& model) {
  if (model.onShowWindow) model.onShowWindow();
}

void showSection(SidebarSection section, PelloModel& model) {
  // Another section shows its root screen; the current one keeps an open app page.
  model.setSection(section);
  showMainWindow(model);
}

}  // namespace

PelloCommands::PelloCommands(QObject* parent) : QObject(parent) {}

std::vector<PelloCommands::Menu> PelloCommands::menus() {
  return {
      {commandTitle(u"app.name"),
       {commandItem(Command::openSettings, u"menu.settings", "Ctrl+,"),
        commandItem(Command::checkForUpdates, u"command.checkForUpdates", "Ctrl+R"),
        commandSeparator(), commandItem(Command::quit, u"menu.quit", "Ctrl+Q")}},
      {commandTitle(u"command.edit"),
       {commandItem(Command::undo, u"command.undo", "Ctrl+Z"),
        commandItem(Command::redo, u"command.redo", "Ctrl+Shift+Z"), commandSeparator(),
        commandItem(Command::cut, u"command.cut", "Ctrl+X"),
        commandItem(Command::copy, u"command.copy", "Ctrl+C"),
        commandItem(Command::paste, u"command.paste", "Ctrl+V"),
        commandItem(Command::selectAll, u"command.selectAll", "Ctrl+A"), commandSeparator(),
        commandItem(Command::find, u"command.find", "Ctrl+F")}},
      {commandTitle(u"command.go"),
       {commandItem(Command::showDiscover, u"sidebar.discover", "Ctrl+1"),
        commandItem(Command::showLibrary, u"sidebar.library", "Ctrl+2"),
        commandItem(Command::showUpdates, u"sidebar.updates", "Ctrl+3"),
        commandItem(Command::showAccount, u"sidebar.account", "Ctrl+4"), commandSeparator(),
        commandItem(Command::openSettings, u"menu.settings", "Ctrl+5")}},
  };
}

// Text commands are left out, as the text field answers those keys itself. The menus give nine
// bindings, with openSettings in twice (Ctrl+, and Ctrl+5), and Ctrl+O, which is in no menu, makes
// ten.
std::vector<PelloCommands::Binding> PelloCommands::shortcuts() {
  std::vector<Binding> bindings;
  for (const Menu& menu : menus())
    for (const Item& entry : menu.items)
      if (!entry.shortcut.isEmpty() && !isTextCommand(entry.command))
        bindings.push_back({entry.shortcut, entry.command});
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
      QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                Qt::QueuedConnection);
      break;
    case Command::find:
      // The window is asked for before the search, since it may not exist yet.
      showMainWindow(model);
      model.requestSearch();
      break;
    case Command::showDiscover:
      showSection(SidebarSection::discover, model);
      break;
    case Command::showLibrary:
      showSection(SidebarSection::library, model);
      break;
    case Command::showUpdates:
      showSection(SidebarSection::updates, model);
      break;
    case Command::showAccount:
      showSection(SidebarSection::account, model);
      break;
    case Command::showWindow:
      showMainWindow(model);
      break;
    case Command::undo:
    case Command::redo:
    case Command::cut:
    case Command::copy:
    case Command::paste:
    case Command::selectAll:
      // They act on a text field, not on the model.
      break;
  }
}

bool PelloCommands::isTextCommand(Command command) {
  switch (command) {
    case Command::undo:
    case Command::redo:
    case Command::cut:
    case Command::copy:
    case Command::paste:
    case Command::selectAll: return true;
    default: return false;
  }
}

// Decides from the editor's own properties whether a text command can act now. Undo, redo, cut and
// paste need a writable editor; copy and select all also work in a read-only one.
bool PelloCommands::applies(Command command, const QObject* editor) {
  if (!isTextCommand(command) || !isTextEditor(editor)) return false;
  const bool writable = !editor->property("readOnly").toBool();
  const bool selected = !editor->property("selectedText").toString().isEmpty();
  switch (command) {
    case Command::undo: return writable && editor->property("canUndo").toBool();
    case Command::redo: return writable && editor->property("canRedo").toBool();
    case Command::cut: return writable && selected;
    case Command::copy: return selected;
    case Command::paste: return writable && editor->property("canPaste").toBool();
    // Something must be left to select: with 5 characters, a selection of 2 passes and one of 5
    // does not. An empty field compares 0 with 0 and is refused too.
    case Command::selectAll:
      return editor->property("selectedText").toString().size() <
             editor->property("length").toInt();
    default: return false;
  }
}

void PelloCommands::apply(Command command, QObject* editor) {
  // Checked again here, so a caller need not ask applies first, and a null or foreign object is
  // left alone.
  if (!applies(command, editor)) return;
  // The text field's own operations, so that its undo history and the clipboard work as
  // its keys do.
  QMetaObject::invokeMethod(editor, commandName(command).toUtf8().constData());
}

void PelloCommands::setModel(PelloModel* model) {
  // Setting the same model again emits nothing, so bindings on it are not evaluated for no change.
  if (model == model_) return;
  model_ = model;
  Q_EMIT modelChanged();
}

// An unknown name or a missing model makes this do nothing, and so does a text command, which
// perform passes over.
void PelloCommands::trigger(const QString& command) {
  if (auto known = commandNamed(command); known && model_) perform(*known, *model_);
}

bool PelloCommands::isEditor(QObject* object) const { return isTextEditor(object); }

bool PelloCommands::applies(const QString& command, QObject* editor) const {
  auto known = commandNamed(command);
  return known && applies(*known, editor);
}

void PelloCommands::apply(const QString& command, QObject* editor) const {
  if (auto known = commandNamed(command)) apply(*known, editor);
}

// The "text" flag tells which commands belong to apply and which to trigger. A separator's map
// still carries the command name showWindow, so "separator" has to be read before "command".
QVariantList PelloCommands::menusValue() const {
  QVariantList menus;
  for (const Menu& menu : PelloCommands::menus()) {
    QVariantList items;
    for (const Item& entry : menu.items)
      items.push_back(QVariantMap{
          {"separator", entry.separator},
          {"command", commandName(entry.command)},
          {"text", isTextCommand(entry.command)},
          {"title", entry.title},
          // As the desktop writes it, for the item's label.
          {"shortcut", QKeySequence(entry.shortcut).toString(QKeySequence::NativeText)},
      });
    menus.push_back(QVariantMap{{"title", menu.title}, {"items", items}});
  }
  return menus;
}

// Sequences keep the portable spelling of the table, such as Ctrl+1; only the menu labels are
// turned into the desktop's native text.
QVariantList PelloCommands::shortcutsValue() const {
  QVariantList bindings;
  for (const Binding& binding : shortcuts())
    bindings.push_back(
        QVariantMap{{"sequence", binding.sequence}, {"command", commandName(binding.command)}});
  return bindings;
}
