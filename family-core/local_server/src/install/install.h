#pragma once
// What MCP client applications need to reach the server: argument checks and the two
// encodings their command line and links are made with.

#include <optional>
#include <string>
#include <string_view>

namespace zembrot::local_server::install {

// 1 to 64 bytes of "a"-"z", "0"-"9" and "-", not beginning with "-".
bool is_valid_server_name(std::string_view name);

// The message of the first rule broken by the name, the URL (http on 127.0.0.1,
// localhost or [::1], a port 1-65535, then a path of printable ASCII without quotes, "@",
// "\" or "`") or the token (letters, digits, "_" and "-"); none when all pass.
std::optional<std::string> check(std::string_view name, std::string_view url, std::string_view token);

// The text as one word of a POSIX shell command line: unchanged when it is made only of
// letters, digits and "-./:=_@", otherwise between apostrophes.
std::string shell_quote(std::string_view text);

// ECMAScript's encodeURIComponent: letters, digits and "-_.!~*'()" stay, every other
// byte becomes %XX in upper-case hexadecimal.
std::string encode_uri_component(std::string_view text);

}  // namespace zembrot::local_server::install
