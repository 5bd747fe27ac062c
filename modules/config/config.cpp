#include "modules/config/config.hpp"

#include "platform/log/log.hpp"

namespace config {

Config Cfg;

platform::Result<std::string> ReadConfigFile(std::string_view) { return platform::Fail("not built yet"); }
platform::Result<Config> DecodeConfig(std::string_view) { return Config{}; }

void LoadConfig() {
  auto bytes = ReadConfigFile(kConfigPath);
  if (!bytes) platform::log::Fatal("failed to load yaml file", bytes.error());
  auto decoded = DecodeConfig(*bytes);
  if (!decoded) platform::log::Fatal("failed to unmarshal config", decoded.error());
  Cfg = std::move(*decoded);
}

}  // namespace config
