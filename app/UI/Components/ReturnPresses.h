#pragma once
// Return and Enter press a focused control as Space does. Qt Quick's buttons, switches and
// pickers answer only Space; the app's own controls answered one key or both. Put in a
// control's focus ring (FocusRing), so that every control that takes the keyboard's focus
// answers both keys alike; a text field keeps its Return.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQuickItem>

class ReturnPresses : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* control READ control WRITE setControl NOTIFY controlChanged)

 public:
  explicit ReturnPresses(QObject* parent = nullptr) : QObject(parent) {}
  ~ReturnPresses() override;

  QQuickItem* control() const { return control_; }
  void setControl(QQuickItem* control);

 Q_SIGNALS:
  void controlChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QQuickItem> control_;
};
