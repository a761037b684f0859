#pragma once
// What the app page says about an app besides its state: the facts strip under the hero
// and the rows of the information card, with the version both show, the install path with
// the home folder shortened, and the website as a link. Pure values, read on each redraw.

#include <pello/engine.h>

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace AppFacts {

// The version that matters: the installed one, else the one on offer, else the newest the
// catalog knows.
std::optional<std::string> versionText(const pello::AppView& app);

struct Fact {
  QString title;
  QString value;
  QString symbol;  // a design symbol name
};
// Category, Version, Size and Developer, each only when there is something to say.
std::vector<Fact> facts(const pello::AppView& app);

struct WebsiteLink {
  // The host in its ASCII form, so a look-alike letter can't pass for another site.
  QString title;
  QUrl url;
};
// The link that opens the website: only an http or https address with a host, the one
// kind the application opens; none for anything else.
std::optional<WebsiteLink> websiteLink(const QString& text);

// "~" for the home folder itself or a path inside it; any other path as it is.
QString abbreviateHome(const QString& path, const QString& home);

struct InformationRow {
  QString label;
  QString value;
  // Only the website row has one, and only for an address that opens.
  std::optional<WebsiteLink> link;
  bool website = false;
};
std::vector<InformationRow> informationRows(const pello::AppView& app, const QString& home);

}  // namespace AppFacts
