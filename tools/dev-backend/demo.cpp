/*
 * Fills an output folder in the layout the serve command reads: AppImages under artifacts, a
 * catalog for Linux beta, an account, and the key files that go with the signatures. demo() walks
 * a fixed table of apps and versions, writes each artifact, signs it from disk, and gathers size
 * and signature into a release; the catalog is written once all listings are complete. One key
 * signs every artifact of a run, so artifacts, signatures and key files belong together. Failures
 * travel as exceptions up to demo(), which turns them into a message and an exit code.
 */
#include "demo.h"

#include <ctime>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "catalog/json.h"
#include "make_appimage.h"
#include "minisign.h"
#include "zembrot/atomic_file.h"

namespace pello::dev_backend {
namespace {

namespace fs = std::filesystem;

struct DemoApp {
  const char* id;  // a report name: lower-case letters, digits and "-"
  const char* name;
  const char* tagline;
  const char* category;
  const char* accent;
};

// Sorted by product id.
constexpr DemoApp demo_apps[] = {
    {"atlas", "Atlas", "Maps for the places you keep", "productivity", "#2f6fdf"},
    {"beacon", "Beacon", "Signals from the family", "utilities", "#d9822b"},
    {"cinder", "Cinder", "Warm notes, kept close", "productivity", "#c23b22"},
};
// Oldest first: build numbers and release dates are derived from the position in this list.
constexpr const char* demo_versions[] = {"1.0.0", "2.0.0"};

// Replaces the whole file. The flush comes before the check because text may still sit in the
// stream's buffer; a failed open or write also leaves the stream failed, so this one test covers
// all three.
void write_all(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A type-2 AppImage of the app at this version, its AppDir naming product and version.
void make_artifact(const fs::path& work, const fs::path& stub, const DemoApp& app, const std::string& version,
                   const fs::path& artifact) {
  // The ordered JSON type keeps the keys in the order given here, not sorted by name.
  nlohmann::ordered_json about{{"product", app.id}, {"name", app.name}, {"version", version}};
  appimage_fixture::Content content{.identifier = "com.zembrot." + std::string(app.id),
                                    .name = app.name,
                                    .version = version,
                                    .about_file = "zembrot-demo.json",
                                    .about = about.dump(2) + "\n",
                                    .colour = app.accent};
  write_all(artifact, appimage_fixture::make_appimage(work, stub, content));
}

}  // namespace

int demo(const DemoOptions& options) {
  try {
    if (!fs::is_regular_file(options.stub)) throw std::runtime_error("no stub runtime at " + options.stub.string());
    fs::create_directories(options.out / "artifacts");
    fs::path work = options.out / ".work";
    // A run that threw part-way leaves its work folder behind, so clear it before building
    // anything.
    fs::remove_all(work);
    fs::create_directories(work);

    MinisignKey key;
    // Taken once, so every signature and release date of the run counts from the same moment.
    const std::int64_t timestamp = static_cast<std::int64_t>(std::time(nullptr));
    catalog::Catalog catalog;
    catalog.platform = Platform::linux;
    catalog.channel = Channel::beta;
    catalog.locale = "en";
    nlohmann::ordered_json trusted = nlohmann::ordered_json::array();
    int index = 0;
    for (const DemoApp& app : demo_apps) {
      catalog::Listing listing;
      listing.id = app.id;
      listing.name = app.name;
      listing.tagline = app.tagline;
      listing.category = app.category;
      listing.status = "available";
      listing.listed = true;
      listing.accent = app.accent;
      listing.website = "https://zembrot.example/" + std::string(app.id);
      listing.platform.identifier = "com.zembrot." + std::string(app.id);
      listing.platform.pelloInstallable = true;
      int release_index = 0;
      for (const char* version : demo_versions) {
        std::string file_name = std::string(app.name) + "-" + version + ".AppImage";
        fs::path artifact = options.out / "artifacts" / file_name;
        make_artifact(work, options.stub, app, version, artifact);
        // The artifact must be complete on disk by now, since sign() reads it back to hash it. The
        // fields of the trusted comment are separated by tabs because it has to stay on one line.
        auto signature = key.sign(artifact, "timestamp:" + std::to_string(timestamp) + "\tfile:" + file_name +
                                                "\tversion:" + version);
        if (!signature) throw std::runtime_error(signature.error());
        write_all(options.out / "artifacts" / (file_name + ".minisig"), *signature);

        catalog::Release release;
        release.id = "rel_" + std::string(app.id) + "_" + version;
        release.version = version;
        // The increment here must come before the date below, which uses the new value: 1.0.0 gets
        // index 1 and build "100", 2.0.0 gets index 2 and build "200".
        release.build = std::to_string(++release_index * 100);
        release.channel = Channel::stable;
        // The older version is dated a day back (86400 * (2 - 1) seconds), the newer one at the
        // timestamp itself. Each further app is one second older, so no two releases share a date.
        release.releasedAt = timestamp - 86400 * (2 - release_index) - index;
        // The URL starts with "/" on purpose: the server puts its own origin in front when it
        // answers, as its port isn't known here.
        release.artifact = catalog::Artifact{"/artifacts/" + file_name, fs::file_size(artifact), file_name,
                                             ArtifactFormat::appImage};
        release.signature = catalog::ReleaseSignature{SignatureScheme::minisign, *signature};
        release.notes = std::string(app.name) + " " + version + ".";
        listing.releases.push_back(std::move(release));
      }
      catalog.apps.push_back(std::move(listing));
      trusted.push_back({{"productId", app.id}, {"scheme", "minisign"}, {"publicKey", key.public_key_file()}});
      ++index;
    }
    fs::remove_all(work);

    auto written = catalog::write_catalog(catalog);
    if (!written) throw std::runtime_error(written.error());
    // The name must match the platform and channel set above, as the server builds it from the
    // request's query.
    write_all(options.out / "catalog-linux-beta.json", *written);
    write_all(options.out / "minisign.pub", key.public_key_file());
    write_all(options.out / "trusted-keys.json", trusted.dump(2) + "\n");
    nlohmann::ordered_json account{
        {"id", "acct_demo"}, {"name", "Demo User"}, {"email", "demo@zembrot.example"}, {"tester", false}};
    write_all(options.out / "account.json", account.dump(2) + "\n");
    // Standard output carries nothing but the key, so a script can capture it; errors go to
    // standard error.
    std::cout << key.public_key_base64() << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "pello-dev-backend demo: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace pello::dev_backend
