#pragma once
// A central model over the fake engine for QML tests: a snapshot from fixture JSON, engine
// events applied as the pump would, and the engine's call log.

#include <QObject>
#include <QStringList>
#include <memory>

#include "FakeEngine.h"
#include "PelloModel.h"

class ModelFixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(PelloModel* model READ model CONSTANT)

 public:
  explicit ModelFixture(QObject* parent = nullptr);
  ~ModelFixture() override;

  PelloModel* model() const { return model_.get(); }

  // Replaces the snapshot with the fixture's JSON and refreshes the model.
  Q_INVOKABLE void load(const QString& json);
  // A download's progress event, as the engine would send it.
  Q_INVOKABLE void progress(const QString& productId, double received, double total);
  Q_INVOKABLE QStringList commands() const;

 private:
  std::shared_ptr<FakeEngine> engine_;
  std::unique_ptr<PelloModel> model_;
};
