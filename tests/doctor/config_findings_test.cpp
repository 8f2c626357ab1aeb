// What the doctor sees in a Halyard.cfg beyond what the reader takes: a
// value that holds ';' (the profile reader knows comments only at the start
// of a line, so "Port=50 ; the port" is the port "50 ; the port"), found for
// each of the keys, the first and the last included, and in each of the
// places searched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/config.h"
#include "config_findings.h"
#include "tests/support/fake_config_platform.h"

namespace doctor {
namespace {

using halyard::ConfigKey;
using halyard::ConfigLocation;
using halyard::testing_config::FakeConfigPlatform;

std::vector<std::string> CommentedKeys(const ConfigFileFinding& file) {
  std::vector<std::string> keys;
  for (const CommentedValue& value : file.commented) keys.push_back(value.key);
  return keys;
}

TEST(ConfigFindingsTest, AValueHoldingASemicolonIsFoundForEveryKey) {
  for (int k = 0; k < halyard::kConfigKeyCount; ++k) {
    const std::string key = halyard::ConfigKeyName(static_cast<ConfigKey>(k));
    SCOPED_TRACE(key);
    FakeConfigPlatform platform;
    const std::string text = "[Halyard]\n" + key + "=1 ; set by hand\n";
    platform.AddFile(ConfigLocation::CurrentDirectory, text.c_str());
    ConfigFindings findings;
    FindConfiguration(platform, &findings);
    const ConfigFileFinding& file = findings.files[static_cast<int>(ConfigLocation::CurrentDirectory)];
    ASSERT_TRUE(file.exists);
    EXPECT_EQ(CommentedKeys(file), std::vector<std::string>{key});
    ASSERT_EQ(file.commented.size(), 1u);
    EXPECT_EQ(file.commented[0].value, "1 ; set by hand");
  }
}

TEST(ConfigFindingsTest, EveryKeyHoldingOneIsListedInTheKeysOrderForEachPlace) {
  std::string text = "[Halyard]\n";
  std::vector<std::string> all;
  for (int k = 0; k < halyard::kConfigKeyCount; ++k) {
    const std::string key = halyard::ConfigKeyName(static_cast<ConfigKey>(k));
    text += key + "=x;\n";
    all.push_back(key);
  }
  for (const ConfigLocation place :
       {ConfigLocation::SharedDocuments, ConfigLocation::PersonalDocuments, ConfigLocation::CurrentDirectory}) {
    SCOPED_TRACE(static_cast<int>(place));
    FakeConfigPlatform platform;
    platform.AddFile(place, text.c_str());
    ConfigFindings findings;
    FindConfiguration(platform, &findings);
    for (int i = 0; i < halyard::kConfigLocationCount; ++i) {
      const std::vector<std::string> expected = i == static_cast<int>(place) ? all : std::vector<std::string>();
      EXPECT_EQ(CommentedKeys(findings.files[i]), expected) << "place " << i;
    }
  }
}

}  // namespace
}  // namespace doctor
