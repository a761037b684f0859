// The four configurations handed to MCP client applications. Each carries the client's
// token because the application needs it to connect: they are shown to the user, never
// logged.

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "install/install.h"
#include "zembrot/local_server.h"
#include "zembrot/text.h"

namespace zembrot {

namespace {

using local_server::install::check;
using local_server::install::encode_uri_component;
using local_server::install::shell_quote;

// Turns the message of `check` into the error type the four builders return. Each calls it first,
// so the code after it may rely on the name, URL and token being ASCII of the permitted form.
std::optional<LocalInstallError> invalid(std::string_view name, std::string_view url, std::string_view token) {
  if (auto message = check(name, url, token)) return LocalInstallError::invalid(std::move(*message));
  return std::nullopt;
}

std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

std::string base64_padded(std::string_view bytes) {
  // sodium's length includes a terminating NUL: 3 bytes need 4 characters, so `out` starts with 5
  // and is cut back to 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

std::expected<std::string, LocalInstallError> mcp_claude_code_command(std::string_view name, std::string_view url,
                                                                      std::string_view token) {
  if (auto error = invalid(name, url, token)) return std::unexpected(std::move(*error));
  // The header always ends up between apostrophes because of its spaces. The URL does only when
  // its path holds something like "?" or "&", which the shell would otherwise interpret.
  return "claude mcp add --transport http --scope user " + shell_quote(name) + " " + shell_quote(url) +
         " --header " + shell_quote("Authorization: " + bearer(token));
}

std::expected<std::string, LocalInstallError> mcp_claude_desktop_config(std::string_view name,
                                                                        std::string_view bridgePath,
                                                                        std::string_view url, std::string_view token) {
  if (auto error = invalid(name, url, token)) return std::unexpected(std::move(*error));
  // The path is written into a JSON document, which holds only text.
  if (!is_valid_utf8(bridgePath)) return std::unexpected(LocalInstallError::invalid("the bridge path isn't valid UTF-8"));
  // Trimmed only for this test: the path is written below with its surrounding white space as
  // given.
  if (trim_white_space(bridgePath).empty()) return std::unexpected(LocalInstallError::invalid("the bridge path is empty"));
  nlohmann::json server = {
      {"args", nlohmann::json::array()},
      {"command", std::string(bridgePath)},
      {"env", {{"ZEMBROT_MCP_TOKEN", std::string(token)}, {"ZEMBROT_MCP_URL", std::string(url)}}},
  };
  // The doubled braces matter: a list of key and value pairs becomes a JSON object, while a single
  // pair would become an array of two.
  nlohmann::json document = {{"mcpServers", {{std::string(name), std::move(server)}}}};
  // This strict dump throws on text that isn't UTF-8, which can't occur here: the path was tested
  // above and the other values are ASCII.
  return document.dump(2);
}

std::expected<std::string, LocalInstallError> mcp_cursor_install_link(std::string_view name, std::string_view url,
                                                                      std::string_view token) {
  if (auto error = invalid(name, url, token)) return std::unexpected(std::move(*error));
  nlohmann::json config = {{"headers", {{"Authorization", bearer(token)}}}, {"url", std::string(url)}};
  // Base64 may contain "+", "/" and "=", which have their own meaning in a query, so it is
  // percent-encoded as well: "=" becomes "%3D".
  return "cursor://anysphere.cursor-deeplink/mcp/install?name=" + encode_uri_component(name) +
         "&config=" + encode_uri_component(base64_padded(config.dump()));
}

std::expected<std::string, LocalInstallError> mcp_vscode_install_link(std::string_view name, std::string_view url,
                                                                      std::string_view token) {
  if (auto error = invalid(name, url, token)) return std::unexpected(std::move(*error));
  nlohmann::json config = {{"headers", {{"Authorization", bearer(token)}}},
                           {"name", std::string(name)},
                           {"type", "http"},
                           {"url", std::string(url)}};
  // Here the percent-encoded JSON is the whole query, with no parameter name and no base64. It
  // begins with "%7B%22" for the opening brace and quote.
  return "vscode:mcp/install?" + encode_uri_component(config.dump());
}

}  // namespace zembrot
