/*
 * Chooses a proxy and a no-proxy list for a URL scheme from environment variables, asked for
 * through a lookup the caller passes in. The values are handed on unparsed.
 */
#include "zembrot/proxy.h"

#include <cstdlib>
#include <initializer_list>

#include "zembrot/text.h"

namespace zembrot {

namespace {

// The first of the names that is set to a non-empty value.
std::optional<std::string> first_set(const EnvironmentGetter& env,
                                     std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (auto value = env(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

ProxyChoice proxy_from_environment(std::string_view scheme, const EnvironmentGetter& env) {
  ProxyChoice choice;
  if (ascii_iequals(scheme, "http")) {
    choice.proxy = first_set(env, {"HTTP_PROXY", "http_proxy"});
  } else if (ascii_iequals(scheme, "https")) {
    choice.proxy = first_set(env, {"HTTPS_PROXY", "https_proxy"});
  }
  // A scheme other than http or https gets its proxy only from here. An empty HTTPS_PROXY counts
  // as unset, so https falls through to here too.
  if (!choice.proxy) choice.proxy = first_set(env, {"ALL_PROXY", "all_proxy"});
  choice.no_proxy = first_set(env, {"NO_PROXY", "no_proxy"});
  return choice;
}

std::optional<std::string> process_environment(std::string_view name) {
  // getenv needs a terminated string, which a string_view doesn't promise.
  std::string key(name);
  if (const char* value = std::getenv(key.c_str())) return std::string(value);
  return std::nullopt;
}

}  // namespace zembrot
