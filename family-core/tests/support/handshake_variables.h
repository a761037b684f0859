#pragma once
// The variables that decide where the handshake directory is, and a keeper for the
// process's own values so a case can change them and put them back afterwards.

#include <stdlib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zembrot::test_support {

inline constexpr const char* kHandshakeVariables[] = {"ZEMBROT_PELLO_DIR", "XDG_DATA_HOME", "HOME"};

class SavedHandshakeVariables {
 public:
  void save() {
    for (const char* name : kHandshakeVariables) {
      const char* value = ::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }

  void restore() const {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        ::setenv(kHandshakeVariables[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(kHandshakeVariables[i]);
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

}  // namespace zembrot::test_support
