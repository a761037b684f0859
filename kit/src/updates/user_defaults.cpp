/*
 * Keeps flags, numbers and texts by key, in a map in memory or as the members of one JSON object
 * in a file. The file store holds no copy: a read parses the file again, and a set reads the whole
 * object, changes one member and writes everything back under the same lock. Its read and write
 * failures are logged and not returned, so a caller sees an absent value or a set without effect.
 */
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "zembrot/atomic_file.h"
#include "zembrot/json_reader.h"
#include "zembrot/kit/log.h"
#include "zembrot/kit/update_plan.h"

namespace zembrot::kit {

std::optional<DefaultsValue> InMemoryUserDefaults::object(std::string_view key) {
  std::lock_guard guard(lock_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void InMemoryUserDefaults::set(DefaultsValue value, std::string_view key) {
  std::lock_guard guard(lock_);
  values_.insert_or_assign(std::string(key), std::move(value));
}

namespace {

// The file's object; empty when there is none or it can't be read as one.
nlohmann::json readDomain(const std::filesystem::path& file) {
  std::error_code missing;
  // With an error code exists doesn't throw; a failed check counts as no file. Neither case is
  // logged, since having no file yet is an ordinary state.
  if (!std::filesystem::exists(file, missing)) return nlohmann::json::object();
  auto text = read_file(file);
  if (!text) {
    Logger::zembrot().error("User defaults unreadable: " + text.error().message);
    return nlohmann::json::object();
  }
  auto value = json::parse_value(*text);
  if (!value || !value->is_object()) {
    Logger::zembrot().error("User defaults damaged; reading them as empty: " +
                            (value ? std::string("not an object") : value.error().message));
    return nlohmann::json::object();
  }
  return std::move(*value);
}

}  // namespace

JSONFileUserDefaults::JSONFileUserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<DefaultsValue> JSONFileUserDefaults::object(std::string_view key) {
  std::lock_guard guard(lock_);
  nlohmann::json domain = readDomain(file_);
  auto found = domain.find(key);
  if (found == domain.end()) return std::nullopt;
  if (found->is_boolean()) return DefaultsValue(found->get<bool>());
  // Integers count as numbers too: a 1 in the file comes back as 1.0. Null, arrays and objects are
  // treated as absent below.
  if (found->is_number()) return DefaultsValue(found->get<double>());
  if (found->is_string()) return DefaultsValue(found->get<std::string>());
  return std::nullopt;
}

void JSONFileUserDefaults::set(DefaultsValue value, std::string_view key) {
  std::lock_guard guard(lock_);
  nlohmann::json domain = readDomain(file_);
  std::visit([&](const auto& v) { domain[std::string(key)] = v; }, value);
  std::string text;
  try {
    // The text is complete before the disk is touched, so a value that can't be serialized leaves
    // the old file as it was.
    text = domain.dump(2);
  } catch (const nlohmann::json::exception& error) {
    // A text that isn't UTF-8 can't be kept in the file.
    Logger::zembrot().error(std::string("User defaults not saved: ") + error.what());
    return;
  }
  // A bare file name has an empty parent, and then there is no directory to make.
  if (auto parent = file_.parent_path(); !parent.empty()) {
    if (auto made = zembrot::create_directories(parent); !made) {
      Logger::zembrot().error("User defaults not saved: " + made.error().message);
      return;
    }
  }
  // Other writers of the same file, in this process or another, pick names of their own.
  static std::atomic<unsigned> counter = 0;
  // A function rather than a fixed name, so that each call gives a new one: for "a.json" in
  // process 12 the first is ".a.json.12.0", the next ".a.json.12.1". The counter is shared by all
  // stores of the process.
  auto tempName = [this] {
    return "." + file_.filename().string() + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter++);
  };
  if (auto written = atomic_write_unique(file_, tempName, text); !written)
    Logger::zembrot().error("User defaults not saved: " + written.error().message);
}

}  // namespace zembrot::kit
