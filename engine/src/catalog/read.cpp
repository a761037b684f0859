/*
 * Turns catalog JSON into records. Each record has a table of its keys, and read_record walks the
 * JSON object, calling the matching entry to fill one member; entries for nested records call the
 * deserialize overload of that type, so the tables call each other down from the catalog to a
 * release's signature. A failure at any depth is returned unchanged through each level. Once the
 * app list is read, listings that repeat an id are removed.
 */
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalog/enums.h"
#include "catalog/fields.h"
#include "catalog/json.h"

namespace pello::catalog {
namespace {

// Field readers, one per value type.
Read<void> text(Reader& r, std::string& out) { return into(r.string(), out); }
// Accepts null as well as a string, unlike a plain text field, which hands the value straight to
// the string reader.
Read<void> optional_text(Reader& r, std::optional<std::string>& out) {
  return optional_into(r, out, text);
}
Read<void> text_list(Reader& r, std::vector<std::string>& out) { return list_into(r, out, text); }
// Gives the overloaded deserialize one name per type, so that record<R> can be passed as a
// function to the optional and list readers below.
template <class R>
Read<void> record(Reader& r, R& out) {
  return deserialize(r, out);
}
template <class R>
Read<void> optional_record(Reader& r, std::optional<R>& out) {
  return optional_into(r, out, record<R>);
}
template <class R>
Read<void> record_list(Reader& r, std::vector<R>& out) {
  return list_into(r, out, record<R>);
}

// A product id names one app: a listing that repeats an earlier one's id is dropped, so
// that the engine (and the user) see one app of each id, the first the catalog lists.
void keep_first_of_each_id(std::vector<Listing>& apps) {
  // Ids are looked up in place; the listings move only once every repeat is known.
  std::unordered_set<std::string_view> seen(apps.size());
  // Marked by position, as the set can tell that an id was seen but not which listing came first.
  std::vector<bool> repeated(apps.size());
  bool any = false;
  // The insertion reports false when the id is already there: ids a, b, a, c mark only index 2.
  for (std::size_t i = 0; i < apps.size(); ++i)
    any |= repeated[i] = !seen.insert(apps[i].id).second;
  // The usual list has nothing to move, so it is left untouched.
  if (!any) return;
  // The next free place. With index 2 of four marked, a and b stay, c moves from 3 to 2, and the
  // list is cut to three. The set's views may point at moved strings by then, so it must not be
  // consulted again.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < apps.size(); ++i)
    if (!repeated[i]) {
      // Without this test a listing already in its place would be moved onto itself, which may
      // lose its contents.
      if (kept != i) apps[kept] = std::move(apps[i]);
      ++kept;
    }
  apps.resize(kept);
}

}  // namespace

// The entries capture nothing, so they convert to the plain function pointers a Field holds, and
// the table is built once. Without "apps" the list stays empty and the last entry never runs.
Read<void> deserialize(Reader& r, Catalog& out) {
  static const Field<Catalog> fields[] = {
      {"platform", true, [](Reader& r, Catalog& c) { return into(read_platform(r), c.platform); }},
      {"channel", true, [](Reader& r, Catalog& c) { return into(read_channel(r), c.channel); }},
      {"bucket", false,
       [](Reader& r, Catalog& c) {
         // Null and an absent key both end as no bucket, while 0 is a bucket of its own.
         return optional_into(r, c.bucket, [](Reader& r, std::uint8_t& b) { return into(r.u8(), b); });
       }},
      {"locale", false, [](Reader& r, Catalog& c) { return text(r, c.locale); }},
      {"pello", false, [](Reader& r, Catalog& c) { return optional_record(r, c.pello); }},
      {"apps", false,
       [](Reader& r, Catalog& c) -> Read<void> {
         // Repeats are dropped only after the whole list has been read, so a fault in a listing
         // that would be dropped still fails the document. The manager's listing isn't compared:
         // an app with the same id stays, and a lookup by id finds that app first.
         if (auto read = record_list(r, c.apps); !read) return read;
         keep_first_of_each_id(c.apps);
         return {};
       }},
  };
  return read_record(r, "struct Catalog", fields, out);
}

// A listing without "listed" counts as listed, because the record's default is true. "platform" is
// required, so a listing without a build for it fails the whole catalog.
Read<void> deserialize(Reader& r, Listing& out) {
  static const Field<Listing> fields[] = {
      {"id", true, [](Reader& r, Listing& l) { return text(r, l.id); }},
      {"name", true, [](Reader& r, Listing& l) { return text(r, l.name); }},
      {"tagline", false, [](Reader& r, Listing& l) { return text(r, l.tagline); }},
      {"category", false, [](Reader& r, Listing& l) { return text(r, l.category); }},
      {"status", false, [](Reader& r, Listing& l) { return text(r, l.status); }},
      {"listed", false, [](Reader& r, Listing& l) { return into(r.boolean(), l.listed); }},
      {"accent", false, [](Reader& r, Listing& l) { return text(r, l.accent); }},
      {"website", false, [](Reader& r, Listing& l) { return text(r, l.website); }},
      {"platform", true, [](Reader& r, Listing& l) { return record(r, l.platform); }},
      {"icon", false, [](Reader& r, Listing& l) { return optional_record(r, l.icon); }},
      {"screenshots", false, [](Reader& r, Listing& l) { return record_list(r, l.screenshots); }},
      {"releases", false, [](Reader& r, Listing& l) { return record_list(r, l.releases); }},
  };
  return read_record(r, "struct Listing", fields, out);
}

// An absent "pelloInstallable" leaves false, so a build has to state that it can be installed.
Read<void> deserialize(Reader& r, PlatformBuild& out) {
  static const Field<PlatformBuild> fields[] = {
      {"identifier", true, [](Reader& r, PlatformBuild& p) { return text(r, p.identifier); }},
      {"minimumOS", false, [](Reader& r, PlatformBuild& p) { return text(r, p.minimumOS); }},
      {"distribution", false, [](Reader& r, PlatformBuild& p) { return text_list(r, p.distribution); }},
      {"pelloInstallable", false,
       [](Reader& r, PlatformBuild& p) { return into(r.boolean(), p.pelloInstallable); }},
      {"listingUrl", false, [](Reader& r, PlatformBuild& p) { return optional_text(r, p.listingUrl); }},
  };
  return read_record(r, "struct PlatformBuild", fields, out);
}

Read<void> deserialize(Reader& r, Media& out) {
  static const Field<Media> fields[] = {
      {"url", true, [](Reader& r, Media& m) { return text(r, m.url); }},
  };
  return read_record(r, "struct Media", fields, out);
}

// Both dimensions must be given, and a missing one is an error instead of a zero size.
Read<void> deserialize(Reader& r, Screenshot& out) {
  static const Field<Screenshot> fields[] = {
      {"url", true, [](Reader& r, Screenshot& s) { return text(r, s.url); }},
      {"width", true, [](Reader& r, Screenshot& s) { return into(r.u32(), s.width); }},
      {"height", true, [](Reader& r, Screenshot& s) { return into(r.u32(), s.height); }},
      {"alt", false, [](Reader& r, Screenshot& s) { return optional_text(r, s.alt); }},
  };
  return read_record(r, "struct Screenshot", fields, out);
}

// The channel is read on its own and isn't compared with the catalog's. A release with an unlisted
// channel name fails the document, whereas one with an unlisted artifact format is kept.
Read<void> deserialize(Reader& r, Release& out) {
  static const Field<Release> fields[] = {
      {"id", true, [](Reader& r, Release& x) { return text(r, x.id); }},
      {"version", true, [](Reader& r, Release& x) { return text(r, x.version); }},
      {"build", false, [](Reader& r, Release& x) { return text(r, x.build); }},
      {"channel", true, [](Reader& r, Release& x) { return into(read_channel(r), x.channel); }},
      {"releasedAt", true, [](Reader& r, Release& x) { return into(r.i64(), x.releasedAt); }},
      {"minimumOS", false, [](Reader& r, Release& x) { return text(r, x.minimumOS); }},
      {"artifact", true, [](Reader& r, Release& x) { return record(r, x.artifact); }},
      {"signature", true, [](Reader& r, Release& x) { return record(r, x.signature); }},
      {"notes", false, [](Reader& r, Release& x) { return optional_text(r, x.notes); }},
      {"notesLocale", false, [](Reader& r, Release& x) { return optional_text(r, x.notesLocale); }},
  };
  return read_record(r, "struct Release", fields, out);
}

// "format" may hold an unfamiliar name but may not be left out; "fileName" may, and is then empty.
Read<void> deserialize(Reader& r, Artifact& out) {
  static const Field<Artifact> fields[] = {
      {"url", true, [](Reader& r, Artifact& a) { return text(r, a.url); }},
      {"size", true, [](Reader& r, Artifact& a) { return into(r.u64(), a.size); }},
      {"fileName", false, [](Reader& r, Artifact& a) { return text(r, a.fileName); }},
      {"format", true, [](Reader& r, Artifact& a) { return into(read_format(r), a.format); }},
  };
  return read_record(r, "struct Artifact", fields, out);
}

// Neither key may be absent, so the default scheme in the record never stands in for one the JSON
// didn't name.
Read<void> deserialize(Reader& r, ReleaseSignature& out) {
  static const Field<ReleaseSignature> fields[] = {
      {"scheme", true, [](Reader& r, ReleaseSignature& s) { return into(read_scheme(r), s.scheme); }},
      {"value", true, [](Reader& r, ReleaseSignature& s) { return text(r, s.value); }},
  };
  return read_record(r, "struct ReleaseSignature", fields, out);
}

// The result has two layers, to be checked in order: an error means the text couldn't be read, and
// an empty optional means it held null.
Read<std::optional<Catalog>> read_cached_catalog(std::string_view text) {
  std::optional<Catalog> out;
  auto done = zembrot::json::read_document(text, [&](Reader& r) { return optional_record(r, out); });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace pello::catalog
