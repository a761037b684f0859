#pragma once
// Every user-visible text by dotted key, with the English default compiled in.
//
// Translations are JSON tables in the application's resources, {key: "text"} or, for a
// counted text, {key: {"one": …, "other": …}}, keyed by the plural categories of the
// table's language. The table is chosen once, from the user's interface languages (full
// tag, then language), else the Linux English table, whose only job is to replace the
// words that name macOS places. A key the table lacks gives the English default; an empty
// translation stays empty. Callable from any thread.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>

namespace L10n {

// English plural forms by category ("one", "zero", "other").
using PluralForms = QMap<QString, QString>;

// One translation table: its language (for the plural rules) and its entries.
struct Table {
  QString language;
  // A plain text, or plural forms by category.
  QMap<QString, QString> texts;
  QMap<QString, PluralForms> plurals;

  // Reads a table's JSON; none when it isn't a JSON object.
  static std::optional<Table> fromJson(const QString& language, const QByteArray& json);
};

QString string(QStringView key, QStringView english);
QString format(QStringView key, QStringView english, const QStringList& arguments);
// The same with the key file's English default.
QString format(QStringView key, const QStringList& arguments);
QString plural(QStringView key, qint64 count, const QStringList& arguments,
               const PluralForms& english);
// The key file's plural text of `key` for `count`, the count written as the formatting
// locale writes numbers ("1,234 apps").
QString counted(QStringView key, qint64 count);

// Fills a template in one pass: "%N$@" and "%N$lld" take argument N (from 1), "%@" and
// "%lld" the next one, "%%" is a percent sign. Inserted text is never scanned again; a
// placeholder without its argument, a lone "%" and any other specifier stay as written.
QString fill(QStringView templateText, const QStringList& arguments);

// The locale that numbers, dates, lists and relative times are written in, as a BCP 47
// tag: the language of the texts in use (English without a table), with the user's region
// only where the user's own language is that language. Never a language the texts are not in.
QString formattingLocale();

// The English default of a key of the key file ("" for a key it doesn't list), and the
// English forms of a plural key.
QString english(QStringView key);
PluralForms englishForms(QStringView key);

// Tests: replaces the chosen table (none: no table at all). `reset` chooses again.
void useTableForTesting(std::optional<Table> table);
void resetTableForTesting();

}  // namespace L10n
