#pragma once
// The application's commands: the main window's menu bar ("Zembrot", "Edit", "Go") and
// the keyboard shortcuts that every window of the application answers. Which items there
// are, their titles and keys, and what each does are decided here; QML only lays them
// out and passes the chosen command back, with the text field the Edit menu's text
// commands act on. Main thread only.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <vector>

#include "PelloModel.h"

class PelloCommands : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(PelloModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QVariantList menus READ menusValue CONSTANT)
  Q_PROPERTY(QVariantList shortcuts READ shortcutsValue CONSTANT)

 public:
  enum class Command {
    openSettings,
    checkForUpdates,
    quit,
    find,
    showDiscover,
    showLibrary,
    showUpdates,
    showAccount,
    showWindow,
    // The text commands, on the focused text field.
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
  };
  Q_ENUM(Command)

  struct Item {
    // A separator carries no command, title or key.
    bool separator = false;
    Command command = Command::showWindow;
    QString title;
    // A portable key sequence ("Ctrl+R"); empty for none.
    QString shortcut;
  };
  struct Menu {
    QString title;
    std::vector<Item> items;
  };
  struct Binding {
    QString sequence;
    Command command;
  };

  explicit PelloCommands(QObject* parent = nullptr);

  // The menu bar, in order.
  static std::vector<Menu> menus();
  // Every key the application answers: the menus' keys and the tray menu's "Open" key.
  // The text commands' keys are the text field's own.
  static std::vector<Binding> shortcuts();
  static void perform(Command command, PelloModel& model);
  static bool isTextCommand(Command command);
  // Whether `command` can act on `editor` now (a text field or area, or none), and acting.
  static bool applies(Command command, const QObject* editor);
  static void apply(Command command, QObject* editor);

  PelloModel* model() const { return model_; }
  void setModel(PelloModel* model);

  // A command by its case name ("checkForUpdates"), as the menus and keys carry it; any
  // other name does nothing.
  Q_INVOKABLE void trigger(const QString& command);
  // The text commands by case name: whether one applies to `editor` (any object; only a
  // text field or area counts), and doing it.
  Q_INVOKABLE bool isEditor(QObject* object) const;
  Q_INVOKABLE bool applies(const QString& command, QObject* editor) const;
  Q_INVOKABLE void apply(const QString& command, QObject* editor) const;

 Q_SIGNALS:
  void modelChanged();

 private:
  QVariantList menusValue() const;
  QVariantList shortcutsValue() const;

  QPointer<PelloModel> model_;
};
