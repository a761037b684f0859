/*
 * Answers QML's questions about texts, statuses and layout, keeping no state of its own. Wording
 * comes from `L10n`, `Names` and `CheckOutcome`, and a chip's look from the free `statusStyle`.
 * The longest piece, `wrapWidth`, lays a text out repeatedly to find a width that doesn't leave
 * one word alone on the last line.
 */
#include "Scaffold.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QTextLayout>
#include <algorithm>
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
  // Floor rounds down on both sides of 1970, where a bare cast would round towards zero: -0.5
  // becomes -1.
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
  // Finds the chip by comparing case names; a name that matches none gives an empty map.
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

qreal Scaffold::wrapWidth(const QString& text, const QFont& font, qreal width) const {
  if (width <= 0) return width;
  // Narrowed just below its widest line the text wraps at the next width that changes
  // anything, so the first width found is the widest that works.
  qreal tried = width;
  // Gives up below two thirds of the room: for a width of 300, nothing under 200 is tried. The
  // round limit bounds the work for long texts.
  for (int round = 0; round < 40 && tried >= width * 2 / 3; ++round) {
    // Wrapped as a Text item wraps it.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
      line.setLineWidth(tried);
    layout.endLayout();
    const int count = layout.lineCount();
    // A single line, or no line at all, has no lone last word to mend.
    if (count < 2) return tried;
    const QTextLine last = layout.lineAt(count - 1);
    // Trimmed, so that a space after a single word doesn't count as a second word.
    const QString lastWords = text.mid(last.textStart(), last.textLength()).trimmed();
    if (lastWords.contains(QChar(' '))) return tried;
    qreal widest = 0;
    for (int i = 0; i < count; ++i) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    // Just under the widest line, so that line can't stay as it is: 287.6 leads to 286 for the
    // next round.
    tried = std::floor(widest) - 1;
  }
  return width;
}
