/*
 * Reads the library answer through one table of fields per record. read_library() runs the reader
 * over the whole text, the Library overload reads the outer object, and its "account" entry hands
 * the same reader on to the Account overload.
 */
#include "api/library.h"

#include "catalog/fields.h"

namespace pello::api {

using catalog::Field;
using catalog::into;
using zembrot::json::Read;
using zembrot::json::Reader;

Read<void> deserialize(Reader& r, Account& out) {
  // The flag marks a required member; only "tester" may be missing. The table is built once, on
  // the first call.
  static const Field<Account> fields[] = {
      {"id", true, [](Reader& r, Account& a) { return into(r.string(), a.id); }},
      {"name", true, [](Reader& r, Account& a) { return into(r.string(), a.name); }},
      {"email", true, [](Reader& r, Account& a) { return into(r.string(), a.email); }},
      {"tester", false, [](Reader& r, Account& a) { return into(r.boolean(), a.tester); }},
  };
  return catalog::read_record(r, "struct Account", fields, out);
}

Read<void> deserialize(Reader& r, Library& out) {
  static const Field<Library> fields[] = {
      {"account", true, [](Reader& r, Library& l) { return deserialize(r, l.account); }},
  };
  return catalog::read_record(r, "struct Library", fields, out);
}

Read<Library> read_library(std::string_view text) {
  // Filled in place but returned only on success, so a half-read library never reaches the caller.
  Library library;
  auto done = zembrot::json::read_document(text, [&](Reader& r) { return deserialize(r, library); });
  if (!done) return std::unexpected(done.error());
  return library;
}

}  // namespace pello::api
