/*
 * Builds the identifiers and texts of the user notifications. The free functions at the end take
 * the variant and pass the call to the notice it holds, which fills its L10n texts with its own
 * fields. The names of a batch are first joined into one phrase by ICU. Strings are kept as UTF-8
 * in the notices and become QString only here.
 */
#include "PelloNotification.h"

#include <memory>
#include <unicode/listformatter.h>

#include "IcuLocale.h"
#include "L10n.h"
#include "Strings.generated.h"

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

icu::UnicodeString unicode(const std::string& utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
}

}  // namespace

// Joins the names by the rules of the texts' locale. Failure to create the formatter and failure
// to format both lead to the same fallback, a plain "A, B".
QString joinedNames(const std::vector<std::string>& names) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(
      textsIcuLocale(), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
  std::vector<icu::UnicodeString> items;
  items.reserve(names.size());
  for (const std::string& name : names) items.push_back(unicode(name));
  icu::UnicodeString joined;
  if (formatter && U_SUCCESS(status))
    formatter->format(items.data(), int32_t(items.size()), joined, status);
  if (!formatter || U_FAILURE(status)) {
    // Without locale data the names still reach the user.
    QStringList plain;
    for (const std::string& name : names) plain << text(name);
    return plain.join(u", ");
  }
  // ICU and Qt both use UTF-16, so the units are copied as they are. The length is passed because
  // getBuffer doesn't promise a terminating zero.
  return QString(reinterpret_cast<const QChar*>(joined.getBuffer()), joined.length());
}

namespace notification {

QString updated::identifier() const { return QStringLiteral("updated"); }
QString updated::title() const { return L10n::appName(); }
QString updated::body() const { return L10n::format(u"notify.updated", {joinedNames(names)}); }

// Product and version together name the notice: product "a" at version "2" gives "restart.a.2",
// and version "3" gives a different identifier.
QString restart::identifier() const {
  return QStringLiteral("restart.") + text(productId) + u'.' + text(version);
}
QString restart::title() const { return L10n::format(u"notify.restart.title", {text(name), text(version)}); }
QString restart::body() const { return L10n::format(u"notify.restart.body", {text(name)}); }

QString failed::identifier() const {
  return QStringLiteral("failed.") + text(productId) + u'.' + text(version);
}
QString failed::title() const { return L10n::appName(); }
QString failed::body() const { return L10n::format(u"notify.failed", {text(name), text(version)}); }

}  // namespace notification

// Works for whatever the variant holds. A new kind of notice without this method fails to compile.
QString identifier(const PelloNotification& notification) {
  return std::visit([](const auto& n) { return n.identifier(); }, notification);
}
QString title(const PelloNotification& notification) {
  return std::visit([](const auto& n) { return n.title(); }, notification);
}
QString body(const PelloNotification& notification) {
  return std::visit([](const auto& n) { return n.body(); }, notification);
}

// Unlike the visitors above, this names its cases: a new notice about one product would yield
// nullopt until it is added here.
std::optional<std::string> productId(const PelloNotification& notification) {
  if (const auto* n = std::get_if<notification::restart>(&notification)) return n->productId;
  if (const auto* n = std::get_if<notification::failed>(&notification)) return n->productId;
  return std::nullopt;
}
