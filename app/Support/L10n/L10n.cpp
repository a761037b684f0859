/*
 * Looks up user-visible texts in one translation table shared by the whole process and fills in
 * their arguments. The first lookup chooses the table and its formatting locale together under a
 * mutex, and later lookups reuse both. A key the table lacks falls back to English text, which
 * comes from the caller or from keys.json, itself read once. Plural texts pick a form by category
 * first, and texts with arguments end in fill.
 */
#include "L10n.h"

#include "Formatting.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <mutex>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

namespace L10n {
namespace {

// A table entry with exactly this text counts as missing, so a translator can't turn a
// key into its own sentinel by accident.
constexpr QStringView sentinel = u"\u0001missing";

const QString tablesPath = QStringLiteral(":/Zembrot/Pello/L10n/tables/");

// The lock guards the other three fields. The table is shared and const, so a caller that got it
// from activeTable can go on reading it without the lock, even if the table is replaced meanwhile.
struct Chosen {
  std::mutex lock;
  bool done = false;
  std::shared_ptr<const Table> table;
  QString formattingLocale;
};

Chosen& chosen() {
  static Chosen instance;
  return instance;
}

// A file that can't be opened and one that isn't a JSON object both give null, which sends choose
// on to its next candidate.
std::shared_ptr<const Table> load(const QString& language) {
  QFile file(tablesPath + language + ".json");
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  auto table = Table::fromJson(language, file.readAll());
  return table ? std::make_shared<const Table>(std::move(*table)) : nullptr;
}

std::shared_ptr<const Table> choose() {
  // Both forms of a tag are tried before the next language: de_AT looks for de-AT.json, then
  // de.json. The user's order of preference therefore outweighs an exact regional match further
  // down.
  for (const QString& tag : QLocale().uiLanguages()) {
    QString name = tag;
    name.replace('_', '-');
    if (auto table = load(name)) return table;
    if (auto table = load(name.section('-', 0, 0))) return table;
  }
  return load(QStringLiteral("en"));
}

// The language of the texts in use, with the region of the first interface language that
// speaks it; a table chosen for want of one in the user's languages keeps none of their
// regions, so an English text never carries German numbers.
QString localeForTexts(const Table* table) {
  const QString language = table ? table->language : QStringLiteral("en");
  // A table made for one region already names its locale, so the user's own region is not
  // consulted.
  if (language.contains(u'-')) return language;
  for (const QString& tag : QLocale().uiLanguages()) {
    QString name = tag;
    name.replace(u'_', u'-');
    // With an "en" table and the interface languages de-DE and en-GB this gives en-GB; with de-DE
    // alone the loop finds nothing and plain "en" is returned.
    if (name.section(u'-', 0, 0) == language) return name;
  }
  return language;
}

// The caller must hold state.lock. Table and locale are set in the same step, so no reader can see
// one without the other.
void choose(Chosen& state) {
  if (state.done) return;
  state.table = choose();
  state.formattingLocale = localeForTexts(state.table.get());
  state.done = true;
}

std::shared_ptr<const Table> activeTable() {
  Chosen& state = chosen();
  std::lock_guard guard(state.lock);
  choose(state);
  return state.table;
}

struct KeyFile {
  QMap<QString, QString> english;
  QMap<QString, PluralForms> forms;
};

const KeyFile& keyFile() {
  // A function-local static is initialised once even when several threads arrive together, and is
  // only read afterwards, so it needs no mutex. If the resource can't be opened both maps stay
  // empty and every English default is "".
  static const KeyFile file = [] {
    KeyFile result;
    QFile source(QStringLiteral(":/Zembrot/Pello/L10n/keys.json"));
    if (!source.open(QIODevice::ReadOnly)) return result;
    for (const QJsonValue& value : QJsonDocument::fromJson(source.readAll()).array()) {
      QJsonObject row = value.toObject();
      QString key = row.value("key").toString();
      if (row.contains("forms")) {
        QJsonObject forms = row.value("forms").toObject();
        for (auto it = forms.begin(); it != forms.end(); ++it)
          result.forms[key].insert(it.key(), it.value().toString());
      } else {
        result.english.insert(key, row.value("english").toString());
      }
    }
    return result;
  }();
  return file;
}

// The translated template of a key, or none.
std::optional<QString> translatedText(const Table* table, QStringView key) {
  if (!table) return std::nullopt;
  auto found = table->texts.constFind(key.toString());
  if (found == table->texts.constEnd() || *found == sentinel) return std::nullopt;
  return *found;
}

// The category the table's language gives `count`, by ICU's plural rules.
QString pluralCategory(const QString& language, qint64 count) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(language.toUtf8().constData());
  std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
  if (U_FAILURE(status) || !rules) return QStringLiteral("other");
  icu::UnicodeString keyword = rules->select(static_cast<double>(count));
  return QString(reinterpret_cast<const QChar*>(keyword.getBuffer()), keyword.length());
}

QString formOf(const PluralForms& forms, const QString& category) {
  // A category without its own form uses "other"; if that is missing too, the text is empty.
  if (auto found = forms.constFind(category); found != forms.constEnd()) return *found;
  return forms.value(QStringLiteral("other"));
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::optional<Table> Table::fromJson(const QString& language, const QByteArray& json) {
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  Table table;
  table.language = language;
  QJsonObject entries = document.object();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    // Values that are neither strings nor objects are skipped, so their keys count as missing and
    // get the English default.
    if (it.value().isString()) {
      table.texts.insert(it.key(), it.value().toString());
    } else if (it.value().isObject()) {
      PluralForms forms;
      QJsonObject object = it.value().toObject();
      for (auto form = object.begin(); form != object.end(); ++form)
        if (form.value().isString()) forms.insert(form.key(), form.value().toString());
      table.plurals.insert(it.key(), forms);
    }
  }
  return table;
}

QString string(QStringView key, QStringView english) {
  auto table = activeTable();
  return translatedText(table.get(), key).value_or(english.toString());
}

QString format(QStringView key, QStringView english, const QStringList& arguments) {
  return fill(string(key, english), arguments);
}

QString format(QStringView key, const QStringList& arguments) {
  return format(key, english(key), arguments);
}

// Tries three sources in order: a plain text in the table, used for every count; the table's
// plural forms, by the rules of its language; and the English forms passed in.
QString plural(QStringView key, qint64 count, const QStringList& arguments,
               const PluralForms& english) {
  auto table = activeTable();
  if (table) {
    if (auto text = translatedText(table.get(), key)) return fill(*text, arguments);
    if (auto forms = table->plurals.constFind(key.toString()); forms != table->plurals.constEnd())
      return fill(formOf(*forms, pluralCategory(table->language, count)), arguments);
  }
  // English is decided by hand because its ICU rules put 0 under "other", which would never reach
  // a "zero" form. So 0 takes "zero" if that form exists, and otherwise "other".
  QString category = QStringLiteral("other");
  if (count == 1)
    category = QStringLiteral("one");
  else if (count == 0 && english.contains(QStringLiteral("zero")))
    category = QStringLiteral("zero");
  return fill(formOf(english, category), arguments);
}

QString counted(QStringView key, qint64 count) {
  // The count goes in as finished text, so a "%lld" in the template receives "1,234" and not a
  // bare number.
  return plural(key, count, {Formatting::count(count)}, englishForms(key));
}

QString fill(QStringView text, const QStringList& arguments) {
  QString out;
  out.reserve(text.size());
  qsizetype next = 0;  // the argument "%@" and "%lld" take
  qsizetype i = 0;
  while (i < text.size()) {
    if (text[i] != u'%') {
      out += text[i++];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'%') {
      out += u'%';
      i += 2;
      continue;
    }
    // "%" [digits "$"] ("@" | "lld")
    qsizetype at = i + 1;
    std::optional<qsizetype> position;
    qsizetype digits = at;
    while (digits < text.size() && isDigit(text[digits])) ++digits;
    if (digits > at && digits < text.size() && text[digits] == u'$') {
      bool ok = false;
      qsizetype n = text.sliced(at, digits - at).toLongLong(&ok);
      // A number too large to parse becomes -1, which fails the range check below, so the
      // placeholder is kept as written.
      position = ok ? n : -1;
      at = digits + 1;
    }
    qsizetype end = -1;
    if (at < text.size() && text[at] == u'@')
      end = at + 1;
    else if (text.sliced(at).startsWith(u"lld"))
      end = at + 3;
    if (end < 0) {
      // Only the percent sign is consumed; the characters after it go through the loop as ordinary
      // text.
      out += u'%';  // not a specifier we know: kept as written
      ++i;
      continue;
    }
    // Numbered placeholders count from 1 and don't advance next: "%2$@ %@" with the arguments a
    // and b gives "b a". "%0$@" yields index -1 and stays as written.
    qsizetype index = position ? *position - 1 : next++;
    if (index >= 0 && index < arguments.size())
      out += arguments[index];
    else
      out += text.sliced(i, end - i);
    i = end;
  }
  return out;
}

QString formattingLocale() {
  Chosen& state = chosen();
  std::lock_guard guard(state.lock);
  choose(state);
  return state.formattingLocale;
}

QString english(QStringView key) { return keyFile().english.value(key.toString()); }

PluralForms englishForms(QStringView key) { return keyFile().forms.value(key.toString()); }

void useTableForTesting(std::optional<Table> table) {
  Chosen& state = chosen();
  std::lock_guard guard(state.lock);
  state.table = table ? std::make_shared<const Table>(std::move(*table)) : nullptr;
  state.formattingLocale = localeForTexts(state.table.get());
  // Marked as done even without a table, so lookups use the English defaults instead of choosing a
  // table again.
  state.done = true;
}

void resetTableForTesting() {
  Chosen& state = chosen();
  std::lock_guard guard(state.lock);
  state.table = nullptr;
  // The old formatting locale may stay, since the next access chooses again and overwrites it
  // before it is read.
  state.done = false;
}

}  // namespace L10n
