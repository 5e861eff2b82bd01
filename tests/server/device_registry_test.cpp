/*
 * Checks DeviceRegistry against a real database file in a temporary directory of its own, named
 * from the process id and the test's name so that concurrent runs never share one. SetUp creates
 * that directory and TearDown removes it with everything in it. The tests cover a claimed device
 * lasting past its registry object, its token never appearing in any file's bytes, wrong or
 * partial proof yielding a fresh device, files being closed to group and others, and a path that
 * cannot be opened throwing.
 */
#include "server/device_registry.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

namespace kelo::server::test {
namespace {

namespace fs = std::filesystem;

class DeviceRegistryTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("kelo-registry-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string file() const { return (dir / "devices.sqlite").string(); }
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // Joins the bytes of every file in the directory, not only the database, so a search covers any
  // side files the registry writes next to it.
  std::string fileBytes() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }
};

TEST_F(DeviceRegistryTest, DeviceOutlivesTheProcessButItsTokenIsNotStored) {
  DeviceRegistry::Registration first;
  {
    // The inner scope destroys the registry before its files are read and before it is reopened.
    DeviceRegistry registry(file());
    first = registry.claim(std::nullopt, std::nullopt);
    EXPECT_FALSE(first.renewed);
    EXPECT_TRUE(std::regex_match(first.id, std::regex("[0-9]{9}")));
    EXPECT_EQ(first.token.size(), 64u);
  }
  // The 64-character token appears in no file, so whatever is stored is not the token's own text.
  EXPECT_EQ(fileBytes().find(first.token), std::string::npos);

  DeviceRegistry reopened(file());
  EXPECT_EQ(reopened.deviceCount(), 1);
  // Matching id and token renew the same device and hand back the same token.
  auto again = reopened.claim(first.id, first.token);
  EXPECT_TRUE(again.renewed);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.token, first.token);
}

TEST_F(DeviceRegistryTest, WrongProofMakesANewDevice) {
  DeviceRegistry registry(file());
  auto first = registry.claim(std::nullopt, std::nullopt);
  struct Case {
    std::optional<std::string> id, token;
  } cases[] = {
      {first.id, std::string("wrong")},
      {first.id, std::string()},
      {first.id, std::nullopt},
      {std::string("000000000"), first.token},
      {first.id + "' OR '1'='1", first.token},
  };
  // Each case, including a missing token, an all-zero id and an id with quotes, must be treated as
  // a new claimant.
  for (const auto& c : cases) {
    auto r = registry.claim(c.id, c.token);
    EXPECT_FALSE(r.renewed);
    EXPECT_NE(r.id, first.id);
    EXPECT_NE(r.token, first.token);
  }
  EXPECT_TRUE(registry.verify(first.id, first.token));
  // Six devices in all: the first one plus one per case.
  EXPECT_EQ(registry.deviceCount(), 1 + static_cast<long long>(std::size(cases)));
}

TEST_F(DeviceRegistryTest, FilesAreReadableByTheOwnerOnly) {
  {
    DeviceRegistry registry(file());
    registry.claim(std::nullopt, std::nullopt);
    for (const auto& entry : fs::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      // Every group and other permission bit must be clear.
      const fs::perms others = fs::perms::group_all | fs::perms::others_all;
      EXPECT_EQ(fs::status(entry.path()).permissions() & others, fs::perms::none);
    }
  }
}

TEST_F(DeviceRegistryTest, UnopenableFileThrows) {
  // The parent directory does not exist, so the constructor cannot open the file and throws.
  EXPECT_THROW(DeviceRegistry((dir / "missing" / "devices.sqlite").string()), std::runtime_error);
}

}  // namespace
}  // namespace kelo::server::test
