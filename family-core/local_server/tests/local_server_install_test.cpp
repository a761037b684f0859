// What MCP client applications are handed, checked by the consumers themselves: the shell
// parses the command line back into its words, and node reads the documents and links
// with its own JSON and URI decoders.

#include <gtest/gtest.h>

#include <fcntl.h>

#include "install/install.h"
#include "support/run_program.h"
#include "zembrot/local_server.h"

namespace zembrot::local_server {
namespace {

using test_support::run_program;

// The port is only text here: the helpers build strings from the URL and nothing in these tests
// connects to it.
const std::string kUrl = "http://127.0.0.1:8123/mcp";
const std::string kUrlMessage = "the URL must be the local server's http://127.0.0.1 address";

// The words a POSIX shell makes of `command`.
std::vector<std::string> shell_words(const std::string& command) {
  // With sh -c, the argument after the script becomes $0, so the command arrives unaltered. eval
  // makes the shell parse it, and set -- stores the resulting words without running them. Each
  // word is printed with a NUL after it, because a NUL can't occur in an argument while a space or
  // newline can.
  auto out = run_program({"sh", "-c", "eval \"set -- $0\"; printf '%s\\0' \"$@\"", command});
  // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
  // function that returns one.
  EXPECT_TRUE(out) << "sh failed on: " << command;
  std::vector<std::string> words;
  std::size_t start = 0;
  // Every word ends at a NUL, so an empty word is kept: the output x NUL NUL gives "x" and "". If
  // sh failed, the loop doesn't run and the list is empty, which fails the caller's comparison.
  for (std::size_t end; out && (end = out->find('\0', start)) != std::string::npos; start = end + 1)
    words.push_back(out->substr(start, end - start));
  return words;
}

// What node's script prints for the given arguments; a missing node fails the test.
std::string node(const std::string& script, std::vector<std::string> arguments) {
  // With -e there is no script file in process.argv, so the caller's first argument is
  // process.argv[1]. That is why the scripts below read index 1 or slice from it.
  arguments.insert(arguments.begin(), {"node", "-e", script});
  auto out = run_program(arguments);
  EXPECT_TRUE(out) << "node failed or is not installed (scripts/install-deps installs it)";
  // On failure the empty string lets the caller go on to its comparison instead of reading a
  // missing value.
  return out.value_or("");
}

TEST(Install, TheClaudeCodeCommandLineParsesBackIntoItsWords) {
  // The URLs hold characters a shell treats specially: the brackets of [::1] form a pattern, &
  // ends a command, ? matches a character. Unquoted, the command wouldn't come back as the same
  // words.
  struct Case {
    std::string name, url, token;
    // Set where the exact text matters; elsewhere comparing the words is enough, so the quoting
    // style stays free.
    std::optional<std::string> exact;
  } cases[] = {
      {"notes", kUrl, "abcd_x",
       "claude mcp add --transport http --scope user notes http://127.0.0.1:8123/mcp --header "
       "'Authorization: Bearer abcd_x'"},
      {"notes", "http://[::1]:8123/mcp", "abcd_x", std::nullopt},
      {"a-b", "http://localhost:1/x?a=1&b=%20#f", "t-_9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto command = mcp_claude_code_command(c.name, c.url, c.token);
    ASSERT_TRUE(command) << command.error().message;
    if (c.exact) {
      EXPECT_EQ(*command, *c.exact);
    }
    // The header must come back as one word although it contains spaces.
    EXPECT_EQ(shell_words(*command),
              (std::vector<std::string>{"claude", "mcp", "add", "--transport", "http", "--scope", "user", c.name, c.url,
                                        "--header", "Authorization: Bearer " + c.token}));
  }
}

TEST(Install, ShellQuotingRoundTrips) {
  // An empty text must still give a word, and $(echo x) must come back as those characters and not
  // as x. Newline and both kinds of quote are here because they end or change quoting.
  const std::string texts[] = {"", "'", "it's", "plain-word_1.2:3/4=5@6", "a b", "$(echo x)", "`x`", "\"", "\\", "\n"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // The text sits behind two plain words, so one that vanished or split in two changes the
    // length of the list.
    EXPECT_EQ(shell_words("printf x " + install::shell_quote(text)), (std::vector<std::string>{"printf", "x", text}));
  }
  EXPECT_EQ(install::shell_quote(""), "''");
  // A single-quoted string can't contain a single quote, so the quoting closes, adds an escaped
  // quote and opens again: 'it' then \' then 's'.
  EXPECT_EQ(install::shell_quote("it's"), "'it'\\''s'");
  // Text made of harmless characters is left without quotes, which keeps the command readable.
  EXPECT_EQ(install::shell_quote("a@b:c"), "a@b:c");
}

TEST(Install, UriEncodingIsEcmaScripts) {
  std::vector<std::string> texts = {"!~*'()", "+/=:@", " ", "\u00e9", "a-b_c.d", "%&?#[]", "\u20ac\U0001F600"};
  std::string expected = node("for (const t of process.argv.slice(1)) console.log(encodeURIComponent(t))", texts);
  std::string ours;
  for (const auto& text : texts) ours += install::encode_uri_component(text) + "\n";
  EXPECT_EQ(ours, expected);
  // A fixed result besides the comparison, for characters that also occur in Base64 text and URLs.
  EXPECT_EQ(install::encode_uri_component("+/=:@"), "%2B%2F%3D%3A%40");
}

TEST(Install, TheDocumentAndLinksReadBackInNode) {
  auto desktop = mcp_claude_desktop_config("notes", " /opt/Notes Bridge", kUrl, "abcd_x");
  ASSERT_TRUE(desktop) << desktop.error().message;
  // The comparison is byte for byte: two-space indentation, keys in the order args, command, env,
  // and no newline at the end, as stdout.write adds none. The space at the start of the path has
  // to survive too.
  EXPECT_EQ(*desktop, node(R"(process.stdout.write(JSON.stringify({mcpServers: {notes: {args: [],
      command: " /opt/Notes Bridge", env: {ZEMBROT_MCP_TOKEN: "abcd_x", ZEMBROT_MCP_URL: process.argv[1]}}}}, null, 2)))",
                           {kUrl}));

  auto vscode = mcp_vscode_install_link("notes", kUrl, "abcd_x");
  ASSERT_TRUE(vscode) << vscode.error().message;
  // The part after the prefix is one percent-encoded JSON document. Parsing and printing it again
  // drops any spacing but keeps the order of the keys, so the expected text pins that order as
  // well.
  EXPECT_EQ(node(R"(const link = process.argv[1]; const prefix = 'vscode:mcp/install?';
      if (!link.startsWith(prefix)) throw new Error('prefix');
      process.stdout.write(JSON.stringify(JSON.parse(decodeURIComponent(link.slice(prefix.length))))))",
                 {*vscode}),
            R"({"headers":{"Authorization":"Bearer abcd_x"},"name":"notes","type":"http","url":")" + kUrl + R"("})");

  auto cursor = mcp_cursor_install_link("notes", kUrl, "abcd_x");
  ASSERT_TRUE(cursor) << cursor.error().message;
  // searchParams undoes the percent-encoding before the Base64 is decoded, the same two steps in
  // reverse that built the link. A wrong scheme, host or path throws, so node fails instead of
  // printing.
  EXPECT_EQ(node(R"(const url = new URL(process.argv[1]);
      if (url.protocol !== 'cursor:' || url.host !== 'anysphere.cursor-deeplink' || url.pathname !== '/mcp/install')
        throw new Error('place');
      const config = Buffer.from(url.searchParams.get('config'), 'base64').toString('utf8');
      process.stdout.write(url.searchParams.get('name') + ' ' + JSON.stringify(JSON.parse(config))))",
                 {*cursor}),
            R"(notes {"headers":{"Authorization":"Bearer abcd_x"},"url":")" + kUrl + R"("})");
  // Checked first because the next line searches from this position; 8 is the length of
  // "&config=".
  EXPECT_NE(cursor->find("&config="), std::string::npos);
  // A bare + in a query is read as a space by searchParams and would corrupt the Base64 text, so
  // +, / and = must appear only in encoded form.
  EXPECT_EQ(cursor->find_first_of("+/=", cursor->find("&config=") + 8), std::string::npos)
      << "the Base64 text is percent-encoded";
}

TEST(Install, ArgumentsAreCheckedInOrder) {
  // Rows with several faults fix the order of the checks: -a with an https URL and an empty token
  // reports the name. The port is limited by its digits as well as its value: 65535 passes and
  // 65536 fails, 08123 passes with five digits and 008123 fails with six.
  struct Case {
    const char* why;
    std::string name, url, token;
    std::string error;  // empty: accepted
  } cases[] = {
      {"64-character name", std::string(64, 'a'), kUrl, "t", ""},
      {"trailing hyphen", "a-", kUrl, "t", ""},
      {"65-character name", std::string(65, 'a'), kUrl, "t", "`" + std::string(65, 'a') + "` isn't a valid server name"},
      {"empty name", "", kUrl, "t", "`` isn't a valid server name"},
      {"leading hyphen", "-a", kUrl, "t", "`-a` isn't a valid server name"},
      {"upper case first", "Notes", kUrl, "t", "`Notes` isn't a valid server name"},
      {"the name wins over the URL", "-a", "https://x", "", "`-a` isn't a valid server name"},
      {"localhost", "n", "http://localhost:8123/mcp", "t", ""},
      {"[::1]", "n", "http://[::1]:8123/mcp", "t", ""},
      {"port 65535", "n", "http://127.0.0.1:65535/", "t", ""},
      {"five digits with a leading zero", "n", "http://127.0.0.1:08123/mcp", "t", ""},
      {"?, #, % and & in the path", "n", "http://127.0.0.1:1/a?b#c%20&d", "t", ""},
      {"https", "n", "https://127.0.0.1:8123/mcp", "t", kUrlMessage},
      {"another host", "n", "http://10.0.0.1:8123/mcp", "t", kUrlMessage},
      {"upper-case host", "n", "http://LOCALHOST:8123/mcp", "t", kUrlMessage},
      {"a user part", "n", "http://u@127.0.0.1:8123/mcp", "t", kUrlMessage},
      {"port 0", "n", "http://127.0.0.1:0/mcp", "t", kUrlMessage},
      {"port 65536", "n", "http://127.0.0.1:65536/mcp", "t", kUrlMessage},
      {"six digits", "n", "http://127.0.0.1:008123/mcp", "t", kUrlMessage},
      {"a signed port", "n", "http://127.0.0.1:+80/mcp", "t", kUrlMessage},
      {"no port", "n", "http://127.0.0.1:/mcp", "t", kUrlMessage},
      {"ends at the port", "n", "http://127.0.0.1:8123", "t", kUrlMessage},
      {"a space in the path", "n", "http://127.0.0.1:1/a b", "t", kUrlMessage},
      {"an at sign in the path", "n", "http://127.0.0.1:1/a@b", "t", kUrlMessage},
      {"a quote in the path", "n", "http://127.0.0.1:1/a\"", "t", kUrlMessage},
      {"an apostrophe in the path", "n", "http://127.0.0.1:1/a'", "t", kUrlMessage},
      {"a backslash in the path", "n", "http://127.0.0.1:1/a\\", "t", kUrlMessage},
      {"a backtick in the path", "n", "http://127.0.0.1:1/a`", "t", kUrlMessage},
      {"a non-ASCII path", "n", "http://127.0.0.1:1/\u00e9", "t", kUrlMessage},
      {"a one-letter token", "n", kUrl, "t", ""},
      {"an empty token", "n", kUrl, "", "the token isn't a local API token"},
      {"a dot in the token", "n", kUrl, "a.b", "the token isn't a local API token"},
      {"a space in the token", "n", kUrl, "a b", "the token isn't a local API token"},
  };
  using Helper = std::expected<std::string, LocalInstallError> (*)(std::string_view, std::string_view,
                                                                   std::string_view);
  // These three share one signature and can go through a plain function pointer. The desktop
  // helper takes a bridge path as well and is called separately below.
  const std::pair<const char*, Helper> helpers[] = {{"claude code", mcp_claude_code_command},
                                                    {"cursor", mcp_cursor_install_link},
                                                    {"vscode", mcp_vscode_install_link}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // check returns nothing when the arguments are good; value_or turns that into the empty text
    // that marks an accepted row.
    EXPECT_EQ(install::check(c.name, c.url, c.token).value_or(""), c.error);
    for (const auto& [label, helper] : helpers) {
      auto made = helper(c.name, c.url, c.token);
      if (c.error.empty()) EXPECT_TRUE(made) << label;
      else EXPECT_EQ(made, std::unexpected(LocalInstallError::invalid(c.error))) << label;
    }
    // The bridge path is a good one, so what can fail here is only what the other helpers check
    // too.
    auto desktop = mcp_claude_desktop_config(c.name, "/opt/bridge", c.url, c.token);
    if (c.error.empty()) EXPECT_TRUE(desktop);
    else EXPECT_EQ(desktop, std::unexpected(LocalInstallError::invalid(c.error)));
  }
}

TEST(Install, TheBridgePathMustHoldSomething) {
  // A path of spaces alone counts as empty, though spaces around a real path are kept, as the last
  // case shows.
  EXPECT_EQ(mcp_claude_desktop_config("n", "   ", kUrl, "t"),
            std::unexpected(LocalInstallError::invalid("the bridge path is empty")));
  EXPECT_EQ(mcp_claude_desktop_config("n", "", kUrl, "t"),
            std::unexpected(LocalInstallError::invalid("the bridge path is empty")));
  EXPECT_EQ(mcp_claude_desktop_config("-n", "", kUrl, "t"),
            std::unexpected(LocalInstallError::invalid("`-n` isn't a valid server name")))
      << "the shared checks come first";
  // JSON text has to be valid Unicode, so a path holding the byte 0xff is refused, not altered.
  EXPECT_EQ(mcp_claude_desktop_config("n", "/opt/\xff", kUrl, "t"),
            std::unexpected(LocalInstallError::invalid("the bridge path isn't valid UTF-8")));
  auto kept = mcp_claude_desktop_config("n", " /opt/bridge", kUrl, "t");
  ASSERT_TRUE(kept);
  EXPECT_NE(kept->find(R"("command": " /opt/bridge")"), std::string::npos) << *kept;
  // Keys come out in alphabetical order, in the outer object and in the environment block.
  EXPECT_LT(kept->find("\"args\": []"), kept->find("\"command\""));
  EXPECT_LT(kept->find("ZEMBROT_MCP_TOKEN"), kept->find("ZEMBROT_MCP_URL"));
  EXPECT_NE(kept->back(), '\n');
}

}  // namespace
}  // namespace zembrot::local_server
