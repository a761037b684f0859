#pragma once
// Runs a piece of host code so that nothing it throws escapes into the core: a
// std::exception becomes its what() text, anything else a fixed text.

#include <cxxabi.h>

#include <exception>
#include <expected>
#include <string>
#include <type_traits>

namespace zembrot::ffi::local_server {

inline constexpr const char* unknown_host_failure = "the host failed with an error of an unknown type";

template <class F>
auto host_call(F&& f) -> std::expected<std::invoke_result_t<F>, std::string> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must keep unwinding
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string(unknown_host_failure));
  }
}

}  // namespace zembrot::ffi::local_server
