#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace config {

struct Bot {
  std::string HomeserverUrl;  // "homeserver_url"
  std::string User;           // "user"
  std::string Password;       // "password"
  std::string RoomId;         // "room_id"
};

struct Config {
  config::Bot Bot;  // "bot"
};

// Written once, by LoadConfig at start-up; only read afterwards.
extern Config Cfg;

inline constexpr std::string_view kConfigPath = "../quorvel/config.yaml";

// Reads a whole file; the error names the path as written and the system's reason.
platform::Result<std::string> ReadConfigFile(std::string_view path);

// Decodes the first YAML document of the text into a Config.
platform::Result<Config> DecodeConfig(std::string_view yaml);

// Reads and decodes kConfigPath; the failure's text is the fatal log line's, fixed message first:
// "failed to load yaml file ..." (Kind::FileNotRead), "failed to unmarshal config ..." (Kind::NotDecoded).
platform::Result<Config> ReadConfig();

// Fills Cfg from kConfigPath, or ends the process with a fatal log line.
void LoadConfig();

}  // namespace config
