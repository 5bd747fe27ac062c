/*
 * Loads the YAML configuration into the global Cfg, or ends the process when that fails.
 * LoadConfig calls ReadConfig, which hands the bytes from ReadConfigFile to DecodeConfig, where a
 * Decoder walks the parsed nodes and fills a Config. Failures travel up as platform::Error values,
 * and ReadConfig prefixes their text and sets the final kind. Cfg is assigned only after a
 * successful decode, so a failed load leaves it untouched.
 */
#include "modules/config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/log/log.hpp"
#include "platform/text/text.hpp"
#include "platform/yaml/yaml.hpp"

namespace config {

Config Cfg;

namespace {

namespace yaml = platform::yaml;

// Owns one descriptor and closes it on every return from the enclosing scope. Copying is deleted
// because two owners would close the same number twice. The negative result of a failed open is
// held but not closed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }

 private:
  int fd_;
};

// "open ../quorvel/config.yaml: no such file or directory"
platform::Error SystemError(std::string_view op, std::string_view path, int err) {
  const std::string reason = platform::text::LowerAscii(std::error_code(err, std::generic_category()).message());
  return platform::Error{.text = std::string(op) + " " + std::string(path) + ": " + reason,
                         .kind = platform::Kind::FileNotRead};
}

// Walks the two levels that name fields; values under other keys are never visited,
// so their size and nesting cost nothing here.
class Decoder {
 public:
  explicit Decoder(const yaml::Document& doc) : doc_(doc) {}

  platform::Result<Config> Run() {
    Config cfg;
    // A document without nodes, or with a null root, is no error: the Config returned has only
    // empty strings.
    if (doc_.nodes.empty()) return cfg;
    const yaml::Node& root = doc_.nodes[0];
    if (yaml::IsNull(root)) return cfg;
    if (root.kind != yaml::Kind::Mapping) {
      Mismatch(root, "config.Config");
    } else {
      for (const yaml::Pair& pair : root.pairs) {
        if (KeyIs(pair, "bot")) DecodeBot(doc_.nodes[pair.value], cfg.Bot);
      }
    }
    if (!mismatches_.empty()) return platform::Fail("yaml: unmarshal errors:" + mismatches_);
    return cfg;
  }

 private:
  bool KeyIs(const yaml::Pair& pair, std::string_view name) const {
    const yaml::Node& key = doc_.nodes[pair.key];
    return key.kind == yaml::Kind::Scalar && key.text == name;
  }

  void DecodeBot(const yaml::Node& node, Bot& bot) {
    if (yaml::IsNull(node)) {
      // Pairs are applied in order, so a null here also clears what an earlier pair with the same
      // key had set.
      bot = Bot{};
      return;
    }
    if (node.kind != yaml::Kind::Mapping) {
      Mismatch(node, "config.Bot");
      return;
    }
    for (const yaml::Pair& pair : node.pairs) {
      const yaml::Node& value = doc_.nodes[pair.value];
      if (KeyIs(pair, "homeserver_url")) {
        DecodeText(value, bot.HomeserverUrl);
      } else if (KeyIs(pair, "user")) {
        DecodeText(value, bot.User);
      } else if (KeyIs(pair, "password")) {
        DecodeText(value, bot.Password);
      } else if (KeyIs(pair, "room_id")) {
        DecodeText(value, bot.RoomId);
      }
    }
  }

  // Scalars stay the text as written: 0042, yes or 1e3 are not numbers or booleans here.
  void DecodeText(const yaml::Node& node, std::string& out) {
    if (node.kind != yaml::Kind::Scalar) {
      Mismatch(node, "string");
      return;
    }
    // A null scalar gives an empty string, not the word that spelled it.
    out = yaml::IsNull(node) ? std::string() : node.text;
  }

  void Mismatch(const yaml::Node& node, std::string_view target) {
    const std::string shown = node.kind == yaml::Kind::Sequence  ? "!!seq"
                              : node.kind == yaml::Kind::Mapping ? "!!map"
                                                                 : yaml::ShortTag(node.tag);
    mismatches_ += "\n  line " + std::to_string(node.line) + ": cannot unmarshal " + shown + " into ";
    mismatches_ += target;
  }

  // Held by reference, so the document must outlive the decoder; in DecodeConfig it lives until
  // Run has returned.
  const yaml::Document& doc_;
  std::string mismatches_;
};

}  // namespace

platform::Result<std::string> ReadConfigFile(std::string_view path) {
  const std::string pathText(path);
  FileDescriptor file(::open(pathText.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return std::unexpected(SystemError("open", path, errno));

  std::string bytes;
  struct stat info {};
  // The size only saves reallocations. The loop below reads until read returns 0, so the result
  // does not depend on it.
  if (::fstat(file.Get(), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the call before it delivered data, so repeating it loses nothing.
      if (errno == EINTR) continue;
      return std::unexpected(SystemError("read", path, errno));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

platform::Result<Config> DecodeConfig(std::string_view text) {
  auto doc = yaml::Load(text);
  if (!doc) return std::unexpected(doc.error());
  return Decoder(*doc).Run();
}

platform::Result<Config> ReadConfig() {
  auto bytes = ReadConfigFile(kConfigPath);
  if (!bytes) return platform::Fail(platform::Kind::FileNotRead, "failed to load yaml file " + bytes.error().text);
  auto decoded = DecodeConfig(*bytes);
  if (!decoded) return platform::Fail(platform::Kind::NotDecoded, "failed to unmarshal config " + decoded.error().text);
  return decoded;
}

void LoadConfig() {
  auto cfg = ReadConfig();
  if (!cfg) platform::log::Fatal(cfg.error());
  Cfg = std::move(*cfg);
}

}  // namespace config
