#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "modules/config/config.hpp"

namespace {

namespace fs = std::filesystem;
using config::ReadConfigFile;

// A fresh folder "work" beside "quorvel", entered for the test and left afterwards,
// so the fixed relative path of the bot can be used as it is.
class ConfigFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "config-test-XXXXXX").string();  // in TMPDIR
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "work");
    fs::create_directory(root_ / "quorvel");
    previous_ = fs::current_path();
    fs::current_path(root_ / "work");
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::permissions(root_ / "quorvel", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  void WriteConfig(const std::string& bytes) {
    std::ofstream(root_ / "quorvel" / "config.yaml", std::ios::binary) << bytes;
  }

  fs::path root_;
  fs::path previous_;
};

TEST_F(ConfigFolder, ReadsTheWholeFileUnchanged) {
  std::string bytes(200000, 'x');
  bytes[0] = '\0';
  bytes[100000] = '\xFF';
  bytes += "\r\nend";
  WriteConfig(bytes);
  auto got = ReadConfigFile(config::kConfigPath);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(*got, bytes);
}

TEST_F(ConfigFolder, ReadsAnEmptyFile) {
  WriteConfig("");
  auto got = ReadConfigFile(config::kConfigPath);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(*got, "");
}

TEST_F(ConfigFolder, MissingFileNamesThePathAsWritten) {
  auto got = ReadConfigFile(config::kConfigPath);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "open ../quorvel/config.yaml: no such file or directory");
}

TEST_F(ConfigFolder, FolderAtThePath) {
  fs::create_directory(root_ / "quorvel" / "config.yaml");
  auto got = ReadConfigFile(config::kConfigPath);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "read ../quorvel/config.yaml: is a directory");
}

TEST_F(ConfigFolder, FileWhereAFolderShouldBe) {
  fs::remove(root_ / "quorvel");
  std::ofstream(root_ / "quorvel") << "bot: {}\n";
  auto got = ReadConfigFile(config::kConfigPath);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "open ../quorvel/config.yaml: not a directory");
}

TEST_F(ConfigFolder, UnreadableFile) {
  // root reads any file whatever its mode
  if (::geteuid() == 0) GTEST_SKIP() << "running as root";
  WriteConfig("bot: {}\n");
  fs::permissions(root_ / "quorvel" / "config.yaml", fs::perms::none);
  auto got = ReadConfigFile(config::kConfigPath);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "open ../quorvel/config.yaml: permission denied");
}

TEST(ReadConfigFile, FailingRead) {
  // Opens fine, but reading at offset 0 fails: the start of the address space is unmapped.
  auto got = ReadConfigFile("/proc/self/mem");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "read /proc/self/mem: input/output error");
}

TEST_F(ConfigFolder, LoadConfigFillsCfg) {
  WriteConfig("bot:\n  homeserver_url: http://127.0.0.1:8008\n  user: u\n  password: \"p w\"\n  room_id: \"!r:x\"\n");
  config::LoadConfig();
  EXPECT_EQ(config::Cfg.Bot.HomeserverUrl, "http://127.0.0.1:8008");
  EXPECT_EQ(config::Cfg.Bot.User, "u");
  EXPECT_EQ(config::Cfg.Bot.Password, "p w");
  EXPECT_EQ(config::Cfg.Bot.RoomId, "!r:x");
}

TEST_F(ConfigFolder, LoadConfigEndsTheProcessWhenTheFileIsMissing) {
  EXPECT_EXIT(config::LoadConfig(), testing::ExitedWithCode(1),
              testing::MatchesRegex("^[0-9/]+ [0-9:]+ failed to load yaml file open ../quorvel/config.yaml: "
                                    "no such file or directory\n$"));
}

TEST_F(ConfigFolder, LoadConfigEndsTheProcessWhenDecodingFails) {
  WriteConfig("bot:\n  - a\n");
  EXPECT_EXIT(config::LoadConfig(), testing::ExitedWithCode(1),
              testing::HasSubstr(" failed to unmarshal config yaml: unmarshal errors:\n"
                                 "  line 2: cannot unmarshal !!seq into config.Bot\n"));
}

// The check reads the file without ending the process; its failures carry the texts of
// LoadConfig's fatal lines and say which of the two went wrong, and leave Cfg alone.
TEST_F(ConfigFolder, ReadConfigGivesWhatLoadConfigWouldTake) {
  auto missing = config::ReadConfig();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "failed to load yaml file open ../quorvel/config.yaml: no such file or directory");
  EXPECT_EQ(missing.error().kind, platform::Kind::FileNotRead);

  WriteConfig("bot:\n  - a\n");
  auto mismatch = config::ReadConfig();
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text,
            "failed to unmarshal config yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into config.Bot");
  EXPECT_EQ(mismatch.error().kind, platform::Kind::NotDecoded);
  WriteConfig("bot:\n\tuser: u\n");
  auto syntax = config::ReadConfig();
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().kind, platform::Kind::NotDecoded) << syntax.error().text;

  WriteConfig("bot:\n  user: u\n  room_id: !r:x\n");
  const config::Config before = config::Cfg;
  auto read = config::ReadConfig();
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->Bot.User, "u");
  EXPECT_EQ(read->Bot.RoomId, "");  // the unquoted tag case
  EXPECT_EQ(config::Cfg.Bot.User, before.Bot.User);
}

}  // namespace
