// The strict readers of the engine's documents, judged against each other and against an
// outside parser: nothing they accept may be anything but JSON, and a member they don't
// know never breaks a document.

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "api/library.h"
#include "catalog/json.h"
#include "keys/keys.h"
#include "library/library.h"
#include "settings/settings_file.h"
#include "zembrot/atomic_file.h"
#include "zembrot/handshake.h"

namespace pello {
namespace {

namespace fs = std::filesystem;

// One reader of the engine's documents: whether it accepts a whole document.
struct Document {
  const char* name;
  std::function<bool(std::string_view)> accepts;
};

const Document kCatalog{"catalog", [](std::string_view t) { return bool(catalog::read_catalog(t)); }};
const Document kLibrary{"library.json", [](std::string_view t) { return bool(library::read_library(t)); }};
const Document kSettings{"settings.json", [](std::string_view t) { return bool(settings::parse(t)); }};
const Document kAccount{"library answer", [](std::string_view t) { return bool(api::read_library(t)); }};
const Document kKeys{"key document", [](std::string_view t) { return bool(keys::read_catalogue_keys(t)); }};
const Document kPelloState{"pello.json",
                           [](std::string_view t) { return bool(zembrot::parse_pello_state(t)); }};

std::string fixture(const std::string& relative) {
  auto text = zembrot::read_file(fs::path(ZEMBROT_TEST_DIR) / "fixtures" / relative);
  EXPECT_TRUE(text) << relative;
  return text ? *text : std::string();
}

// A read that looks for null and finds something else must leave the text as it was;
// it once skipped the byte where the colon belongs, so these passed for objects.
TEST(StrictReading, AFailedOptionalReadConsumesNothing) {
  struct Case {
    const Document& document;
    std::string text;
  };
  const Case cases[] = {
      {kCatalog, R"({"platform":"linux","channel":"beta","bucket" x:5})"},
      {kCatalog, R"({"platform":"linux","channel":"beta","pello" x:null})"},
      {kLibrary, R"({"lastCheck" x:5})"},
      {kLibrary, R"({"receipts":{"a":{"productId":"a","path":"/p","version":"1","installedAt":1,)"
                 R"("previous" x:{"version":"0","path":"/b","keptAt":0}}}})"},
      {kSettings, R"({"apps":[{"productId":"a","betaChannel" x:true}]})"},
      {kSettings, R"({"apps":[{"productId":"a","automaticUpdates"x:null}]})"},
      {kPelloState, R"({"schema":1,"pello":{"version":"1","path" x:"/p","leaseUntil":1,"updatedAt":1}})"},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.document.accepts(c.text)) << c.document.name << ": " << c.text;
}

// An unknown member is skipped whatever it holds, by scanning it: only its syntax, its
// UTF-8 and the nesting cap can fail the document. library.json alone refuses a name
// given twice inside what it skips.
TEST(StrictReading, UnknownMembersAreScannedNotBuilt) {
  struct Reader {
    const Document& document;
    std::string before, after;  // the unknown member's value goes between them
    bool refuses_repeats;  // also inside skipped values
  };
  const Reader readers[] = {
      {kCatalog,
       R"({"platform":"linux","channel":"beta","apps":[{"id":"a","name":"A","platform":{"identifier":"x","x":)",
       "}}]}", false},
      {kAccount, R"({"account":{"id":"1","name":"n","email":"e","x":)", "}}", false},
      {kSettings, R"({"apps":[{"productId":"a","x":)", "}]}", false},
      {kKeys,
       R"({"production":[{"productId":"a","platform":"linux","scheme":"ed25519","publicKey":"k","x":)",
       "}],\"staging\":[]}", false},
      {kPelloState, R"({"schema":1,"pello":{"version":"1","leaseUntil":1,"updatedAt":1,"x":)", "}}", false},
      {kLibrary, R"({"receipts":{"a":{"productId":"a","path":"/p","version":"1","installedAt":1,"x":)", "}}}",
       true},
  };
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Value {
    std::string text;
    bool accepted;                   // by every other reader
    bool accepted_refusing_repeats;  // by library.json
  };
  const Value values[] = {
      {R"({"a":1,"a":2})", true, false},
      {R"({"x":{"y":[{"z":1,"z":2}]}})", true, false},
      {R"({"a":1,"b":{"a":2}})", true, true},
      {"1e400", true, true},
      {"-1e400", true, true},
      {"[1e999999, -123456789012345678901234567890, 0.0000001e-999]", true, true},
      {R"("\u00e9\ud83d\ude00")", true, true},
      {"[[[{}]]]", true, true},
      {"\"\xC3\"", false, false},
      {R"("\ud800")", false, false},
      {"[1,]", false, false},
      {"01", false, false},
      {"1.", false, false},
      {"tru", false, false},
      {R"({"a" 1})", false, false},
      {deep, false, false},
  };
  for (const auto& reader : readers) {
    for (const auto& value : values) {
      bool expected = reader.refuses_repeats ? value.accepted_refusing_repeats : value.accepted;
      EXPECT_EQ(reader.document.accepts(reader.before + value.text + reader.after), expected)
          << reader.document.name << " with the unknown value " << value.text.substr(0, 60);
    }
  }
}

// --- Differential reading: mutated fixtures, each accepted one judged by python3.

// Bytes that make or break JSON, for the mutations to insert or substitute.
constexpr std::string_view kInteresting = "{}[]:,\"\\ \t\nxnutfl0123456789-+.eE/\x01\x7F\x80\xC3\xA9\xED\xF0";

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  std::string mutate(std::string text) {
    int steps = 1 + static_cast<int>(below(3));
    for (int i = 0; i < steps && !text.empty(); ++i) step(text);
    return text;
  }

 private:
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

  // Mostly next to punctuation, where a reader decides what comes next.
  std::size_t position(const std::string& text) {
    std::size_t at = below(text.size());
    if (below(3) != 0) {
      std::size_t found = text.find_first_of("{}[]:,\"", at);
      if (found != std::string::npos) at = found + below(2);
    }
    return std::min(at, text.size());
  }

  char interesting() { return kInteresting[below(kInteresting.size())]; }

  void step(std::string& text) {
    std::size_t at = position(text);
    switch (below(6)) {
      case 0: text.insert(at, 1, interesting()); break;
      case 1:
        if (at < text.size()) text.erase(at, 1);
        break;
      case 2:
        if (at < text.size()) text[at] = interesting();
        break;
      case 3: {  // a piece of the document repeated elsewhere
        std::size_t from = below(text.size()), length = 1 + below(40);
        text.insert(at, text.substr(from, length));
        break;
      }
      case 4:
        if (at < text.size()) text.erase(at, 1 + below(20));
        break;
      case 5: text.resize(at); break;
    }
  }

  std::mt19937_64 rng_;
};

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// The indexes of the documents that python3's json module refuses (strict UTF-8 first,
// and NaN and the infinities, which it takes by default though JSON has no such values),
// or none when python3 could not give its verdict.
std::optional<std::vector<std::size_t>> refused_by_python(const std::vector<std::string>& documents) {
  const fs::path folder = fs::temp_directory_path() / ("reader-judge-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    std::ofstream out(folder / "documents", std::ios::binary);
    for (const auto& d : documents) out << base64(d) << '\n';
  }
  std::ofstream(folder / "judge.py") <<
      "import base64, json, sys\n"
      "def no_constant(name):\n"
      "    raise ValueError(name + ' is no JSON')\n"
      "for i, line in enumerate(open(sys.argv[1])):\n"
      "    try:\n"
      "        json.loads(base64.b64decode(line).decode('utf-8'), parse_constant=no_constant)\n"
      "    except ValueError:\n"
      "        print(i)\n"
      "print('done')\n";
  std::string command = "python3 '" + (folder / "judge.py").string() + "' '" + (folder / "documents").string() + "'";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  fs::remove_all(folder);
  std::vector<std::size_t> refused;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line == "done") return refused;
    refused.push_back(std::stoul(line));
  }
  return std::nullopt;
}

// Documents the judge must refuse although python3's json module takes them by default.
TEST(StrictReading, ThePythonJudgeRefusesWhatJsonHasNot) {
  const std::vector<std::string> documents = {"[NaN]", "[Infinity]", "{\"a\": -Infinity}"};
  EXPECT_EQ(refused_by_python(documents), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(StrictReading, AcceptsNothingThatPythonRefuses) {
  struct Source {
    const Document& document;
    std::string text;
  };
  const Source sources[] = {
      {kCatalog, fixture("catalog/every_field.json")},
      {kLibrary, fixture("library/library.json")},
      {kSettings, fixture("settings/settings.json")},
  };
  constexpr int kMutationsPerSource = 4000;
  Mutator mutator(20261216);
  std::vector<std::string> accepted;
  std::vector<const char*> from;
  for (const auto& source : sources) {
    ASSERT_TRUE(source.document.accepts(source.text)) << source.document.name;
    for (int i = 0; i < kMutationsPerSource; ++i) {
      std::string text = mutator.mutate(source.text);
      if (!source.document.accepts(text)) continue;
      accepted.push_back(std::move(text));
      from.push_back(source.document.name);
    }
  }
  // Enough survivors that the comparison means something (white space and string
  // contents change freely).
  ASSERT_GE(accepted.size(), 500u);

  auto refused = refused_by_python(accepted);
  ASSERT_TRUE(refused) << "python3 gave no verdict; scripts/install-deps installs it";
  for (std::size_t i : *refused)
    ADD_FAILURE() << from[i] << " reader accepted what python3 refuses:\n" << accepted[i];
}

}  // namespace
}  // namespace pello
