/*
 * Turns a catalog held in memory into a JSON tree, one object per struct. The overload for the
 * whole catalog calls down through listings to their releases, artifacts and signatures, with two
 * templates handling optional values and vectors on the way. Nothing here touches a file or shared
 * state. Keys come out in the order they are assigned, because ordered_json keeps insertion order,
 * so moving a line changes the output.
 */
#include "catalog/enums.h"
#include "catalog/json.h"

namespace pello::catalog {
namespace {

using nlohmann::ordered_json;

// Absent optionals are written as null: no field is ever left out.
template <class T>
ordered_json optional(const std::optional<T>& value) {
  // Tests presence, not truth: an optional holding 0 or "" is written as 0 or "", and only an
  // empty one becomes null.
  if (!value) return nullptr;
  // std::string is a class too, but JSON takes it directly, so it is kept out of the serialize
  // branch along with numbers.
  if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string>)
    return serialize(*value);
  else
    return *value;
}

template <class T>
ordered_json list(const std::vector<T>& values) {
  // Starts as an array because a default ordered_json is null: an empty vector must give [], not
  // null.
  ordered_json out = ordered_json::array();
  for (const auto& value : values) out.push_back(serialize(value));
  return out;
}

}  // namespace

ordered_json serialize(const Catalog& c) {
  ordered_json j = ordered_json::object();
  // Assigned directly, an enum would be stored by nlohmann as its number.
  j["platform"] = json_name(c.platform);
  j["channel"] = json_name(c.channel);
  j["bucket"] = optional(c.bucket);
  j["locale"] = c.locale;
  j["pello"] = optional(c.pello);
  j["apps"] = list(c.apps);
  return j;
}

ordered_json serialize(const Listing& l) {
  ordered_json j = ordered_json::object();
  j["id"] = l.id;
  j["name"] = l.name;
  j["tagline"] = l.tagline;
  j["category"] = l.category;
  j["status"] = l.status;
  j["listed"] = l.listed;
  j["accent"] = l.accent;
  j["website"] = l.website;
  // An object here, while the catalog's own "platform" is a plain name.
  j["platform"] = serialize(l.platform);
  j["icon"] = optional(l.icon);
  j["screenshots"] = list(l.screenshots);
  j["releases"] = list(l.releases);
  return j;
}

ordered_json serialize(const PlatformBuild& p) {
  ordered_json j = ordered_json::object();
  j["identifier"] = p.identifier;
  j["minimumOS"] = p.minimumOS;
  // Set before the loop so that no names still gives [].
  j["distribution"] = ordered_json::array();
  for (const auto& name : p.distribution) j["distribution"].push_back(name);
  j["pelloInstallable"] = p.pelloInstallable;
  j["listingUrl"] = optional(p.listingUrl);
  return j;
}

ordered_json serialize(const Media& m) {
  ordered_json j = ordered_json::object();
  j["url"] = m.url;
  return j;
}

ordered_json serialize(const Screenshot& s) {
  ordered_json j = ordered_json::object();
  j["url"] = s.url;
  j["width"] = s.width;
  j["height"] = s.height;
  j["alt"] = optional(s.alt);
  return j;
}

ordered_json serialize(const Release& r) {
  ordered_json j = ordered_json::object();
  j["id"] = r.id;
  j["version"] = r.version;
  j["build"] = r.build;
  j["channel"] = json_name(r.channel);
  j["releasedAt"] = r.releasedAt;
  j["minimumOS"] = r.minimumOS;
  j["artifact"] = serialize(r.artifact);
  j["signature"] = serialize(r.signature);
  j["notes"] = optional(r.notes);
  j["notesLocale"] = optional(r.notesLocale);
  return j;
}

ordered_json serialize(const Artifact& a) {
  ordered_json j = ordered_json::object();
  j["url"] = a.url;
  j["size"] = a.size;
  j["fileName"] = a.fileName;
  j["format"] = json_name(a.format);
  return j;
}

ordered_json serialize(const ReleaseSignature& s) {
  ordered_json j = ordered_json::object();
  j["scheme"] = json_name(s.scheme);
  j["value"] = s.value;
  return j;
}

}  // namespace pello::catalog
