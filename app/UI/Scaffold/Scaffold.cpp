#include "Scaffold.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QTextLayout>
#include <cmath>

#include "L10n.h"
#include "AppPresentation.h"
#include "CheckOutcome.h"
#include "Names.h"
#include "StatusStyle.h"

namespace {

QString text(const QString& key) { return L10n::string(key, L10n::english(key)); }

}  // namespace

void Scaffold::copyText(const QString& text) const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

QString Scaffold::offlineText(const QVariant& fetchedAt, double now) const {
  const CheckOutcome offline(CheckOutcome::Kind::offline);
  if (!fetchedAt.isValid() || fetchedAt.isNull()) return offline.firstLaunchText();
  auto then = static_cast<std::int64_t>(std::floor(fetchedAt.toDouble()));
  auto at = static_cast<std::int64_t>(std::floor(now));
  return offline.bannerText(then, at);
}

double Scaffold::now() const { return static_cast<double>(QDateTime::currentSecsSinceEpoch()); }

QString Scaffold::categoryName(const QString& key) const { return Names::category(key.toStdString()); }

QString Scaffold::categorySymbol(const QString& key) const {
  return Names::categorySymbol(key.toStdString());
}

QVariantMap Scaffold::statusStyle(const QString& chip) const {
  for (StatusChip value : allStatusChips) {
    if (chip != chipCaseName(value)) continue;
    StatusStyle style = ::statusStyle(value);
    return {{"key", style.key},
            {"text", text(style.key)},
            {"symbol", style.symbol},
            {"colourRole", style.colourRole},
            {"medium", style.medium}};
  }
  return {};
}

qreal Scaffold::subtitleWidth(const QString& text, const QFont& font, qreal width) const {
  if (width <= 0) return width;
  // Wrapped as a Text item wraps it.
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
    line.setLineWidth(width);
  layout.endLayout();
  const int count = layout.lineCount();
  if (count < 2) return width;
  const QTextLine last = layout.lineAt(count - 1);
  const QString lastWords = text.mid(last.textStart(), last.textLength()).trimmed();
  if (lastWords.contains(QChar(' '))) return width;
  const qreal narrower = std::floor(layout.lineAt(count - 2).naturalTextWidth()) - 1;
  return narrower >= width * 2 / 3 ? narrower : width;
}
