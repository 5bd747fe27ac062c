#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

// Each test starts without the variables the HTTP layer reads (and all_proxy, which it must
// not read), whatever the calling shell exports, and gets them back afterwards.
class CleanEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  static void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

 private:
  static constexpr const char* kNames[] = {"SSL_CERT_FILE", "SSL_CERT_DIR", "http_proxy", "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY",   "no_proxy",     "NO_PROXY",   "all_proxy",  "ALL_PROXY"};
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testsupport
