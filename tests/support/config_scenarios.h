#pragma once
// Configuration scenarios: the three copies of "Halyard.cfg", the registered
// ports, a section index and the configuration an Open must end up with. The
// same table runs against a stand-in platform (config_rules_test) and against
// real files and registry values (config_system_test), so both agree.
#include <stdint.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "client/core/config.h"

namespace halyard {
namespace testing_config {

struct ConfigScenario {
  const char* name;
  SectionIndex section;
  // File texts in the initialization-file format; nullptr: no file there.
  const char* shared;
  const char* personal;
  const char* current;
  // Registered ports (string values); nullptr: no value.
  const char* registered_ipv4;
  const char* registered_ipv6;
  // Expected.
  int32_t check;
  ConnectionProtocol protocol;
  const char* address;
  const char* port;
  uint32_t max_receive_size;
  bool disable_nagle;
  // How many registry values the load reads (checked with the stand-in only).
  int registry_reads;
};

inline std::ostream& operator<<(std::ostream& out, const ConfigScenario& s) { return out << s.name; }

inline std::string ScenarioName(const ::testing::TestParamInfo<ConfigScenario>& param) { return param.param.name; }

constexpr ConnectionProtocol kPipe = ConnectionProtocol::Pipe;
constexpr ConnectionProtocol kIPv4 = ConnectionProtocol::IPv4;
constexpr ConnectionProtocol kIPv6 = ConnectionProtocol::IPv6;
// The documented default of MaxReceiveSize, pinned here rather than read from
// the product's constant, so that a changed constant fails the scenarios.
constexpr uint32_t kDefaultSize = 41088;

// A file whose every key differs from the defaults, in every section asked for.
#define BW_FULL_FILE(section)                       \
  "[" section                                       \
  "]\nProtocol=IPv4\nAddress=sim-host\nPort=4500\n" \
  "MaxReceiveSize=99999\nDisableNagle=1\n"

// clang-format off
inline const ConfigScenario kConfigScenarios[] = {
  // name, section, shared, personal, current, reg IPv4, reg IPv6,
  //   check, protocol, address, port, max receive size, disable nagle, registry reads
  {"NoFileDefaults", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
   0, kPipe, "", "", kDefaultSize, false, 0},
  {"NoFileNumberedSectionMissing", 7, nullptr, nullptr, nullptr, nullptr, nullptr,
   3, kPipe, "", "", kDefaultSize, false, 0},
  {"NoConfigSectionReadsNoFile", kNoConfigSection,
   BW_FULL_FILE("Halyard"), BW_FULL_FILE("Halyard.4294967295"), BW_FULL_FILE("Halyard"),
   "4711", "6809",
   0, kPipe, "", "", kDefaultSize, false, 0},
  {"PlainSectionFromEveryFile", 0,
   "[Halyard]\nAddress=shared-host\nPort=1\nMaxReceiveSize=50000\n",
   "[Halyard]\nAddress=personal-host\n[Halyard.1]\nPort=9\n",
   "[Other]\nPort=8\n",
   nullptr, nullptr,
   0, kPipe, "personal-host", "1", 50000, false, 0},
  {"SectionAndKeyNamesIgnoreCase", 0, nullptr, nullptr,
   "[HALYARD]\nprotocol = ipV6\nADDRESS=  ::1  \nmaxreceivesize=60000\n",
   nullptr, nullptr,
   0, kIPv6, "::1", "", 60000, false, 0},

  // Numbered sections.
  {"NumberedSectionOnlyInCurrentDirectory", 7,
   "[Halyard]\nAddress=shared-host\n[Halyard.70]\nPort=70\n",
   "[Halyard]\nProtocol=IPv6\nMaxReceiveSize=90000\nDisableNagle=1\n",
   "[Halyard.7]\nPort=4077\n",
   nullptr, nullptr,
   0, kPipe, "", "4077", kDefaultSize, false, 0},
  {"NumberedSectionKeysFromEveryFile", 7,
   "[Halyard.7]\nAddress=sim-host\nPort=1\n",
   "[Halyard]\nPort=2\n[Halyard.7]\nDisableNagle=1\n",
   "[Halyard.7]\nPort=4077\n[Halyard]\nAddress=plain-host\n",
   nullptr, nullptr,
   0, kPipe, "sim-host", "4077", kDefaultSize, true, 0},
  {"NumberedHeadingWithoutLinesIsMissing", 7,
   "[Halyard.7]\n",
   "[Halyard]\nPort=2\n",
   "[Halyard.7]\n[Halyard]\nPort=3\n",
   nullptr, nullptr,
   3, kPipe, "", "", kDefaultSize, false, 0},
  {"NumberedSectionInSharedDocuments", 12,
   "[Halyard.12]\nProtocol=IPv6\n", nullptr, nullptr, nullptr, nullptr,
   0, kIPv6, "", "", kDefaultSize, false, 0},

  // Protocol keywords.
  {"ProtocolLowerCaseIPv6", 0, nullptr, nullptr, "[Halyard]\nProtocol=ipv6\n",
   nullptr, nullptr, 0, kIPv6, "", "", kDefaultSize, false, 0},
  {"ProtocolMixedCaseIPv4", 0, nullptr, nullptr, "[Halyard]\nProtocol=iPV4\n",
   nullptr, nullptr, 0, kIPv4, "", "", kDefaultSize, false, 0},
  {"ProtocolAutoGivesPipe", 0, "[Halyard]\nProtocol=IPv4\n", nullptr,
   "[Halyard]\nProtocol=Auto\n",
   nullptr, nullptr, 0, kPipe, "", "", kDefaultSize, false, 0},
  {"ProtocolUpperCasePipe", 0, nullptr, "[Halyard]\nProtocol=IPv6\n",
   "[Halyard]\nProtocol=PIPE\n",
   nullptr, nullptr, 0, kPipe, "", "", kDefaultSize, false, 0},
  {"ProtocolUnknownKeepsEarlier", 0, "[Halyard]\nProtocol=IPv6\n", nullptr,
   "[Halyard]\nProtocol=TCP\n",
   nullptr, nullptr, 0, kIPv6, "", "", kDefaultSize, false, 0},
  {"ProtocolEmptyKeepsEarlier", 0, "[Halyard]\nProtocol=IPv4\n", nullptr,
   "[Halyard]\nProtocol=\n",
   nullptr, nullptr, 0, kIPv4, "", "", kDefaultSize, false, 0},

  // MaxReceiveSize: the largest wins, never below the default.
  {"MaxReceiveSizeBelowDefault", 0, nullptr, nullptr, "[Halyard]\nMaxReceiveSize=1000\n",
   nullptr, nullptr, 0, kPipe, "", "", kDefaultSize, false, 0},
  {"MaxReceiveSizeLarger", 0, nullptr, nullptr, "[Halyard]\nMaxReceiveSize=100000\n",
   nullptr, nullptr, 0, kPipe, "", "", 100000, false, 0},
  {"MaxReceiveSizeMinusOne", 0, nullptr, nullptr, "[Halyard]\nMaxReceiveSize=-1\n",
   nullptr, nullptr, 0, kPipe, "", "", 4294967295u, false, 0},
  {"MaxReceiveSizeThousandsSeparator", 0, nullptr, nullptr,
   "[Halyard]\nMaxReceiveSize=100,000\n",
   nullptr, nullptr, 0, kPipe, "", "", kDefaultSize, false, 0},
  {"MaxReceiveSizeNoDigits", 0, nullptr, nullptr, "[Halyard]\nMaxReceiveSize=large\n",
   nullptr, nullptr, 0, kPipe, "", "", kDefaultSize, false, 0},
  {"MaxReceiveSizeEarlierLargerWins", 0, nullptr, "[Halyard]\nMaxReceiveSize=50000\n",
   "[Halyard]\nMaxReceiveSize=45000\n",
   nullptr, nullptr, 0, kPipe, "", "", 50000, false, 0},
  {"MaxReceiveSizeLaterLargerWins", 0, "[Halyard]\nMaxReceiveSize=45000\n", nullptr,
   "[Halyard]\nMaxReceiveSize=50000\n",
   nullptr, nullptr, 0, kPipe, "", "", 50000, false, 0},

  // DisableNagle: any non-zero number.
  {"DisableNagleTwo", 0, nullptr, nullptr, "[Halyard]\nDisableNagle=2\n",
   nullptr, nullptr, 0, kPipe, "", "", kDefaultSize, true, 0},
  {"DisableNagleYesIsFalse", 0, "[Halyard]\nDisableNagle=1\n", nullptr,
   "[Halyard]\nDisableNagle=yes\n",
   nullptr, nullptr, 0, kPipe, "", "", kDefaultSize, false, 0},
  {"DisableNagleLaterZeroWins", 0, nullptr, "[Halyard]\nDisableNagle=1\n",
   "[Halyard]\nDisableNagle=0\n",
   nullptr, nullptr, 0, kPipe, "", "", kDefaultSize, false, 0},
  {"DisableNagleEmptyKeepsEarlier", 0, nullptr, "[Halyard]\nDisableNagle=1\n",
   "[Halyard]\nDisableNagle=\n",
   nullptr, nullptr, 0, kPipe, "", "", kDefaultSize, true, 0},

  // Later files override Address and Port.
  {"LaterAddressAndPortOverride", 0, "[Halyard]\nAddress=shared-host\nPort=1\n",
   "[Halyard]\nAddress=personal-host\n", "[Halyard]\nPort=SkyvaultPipe\n",
   nullptr, nullptr, 0, kPipe, "personal-host", "SkyvaultPipe", kDefaultSize, false, 0},

  // Registered ports: read only when a port is already set at that moment.
  {"IPv4WithoutEarlierPortSkipsRegistry", 0, nullptr, nullptr, "[Halyard]\nProtocol=IPv4\n",
   "4711", "6809", 0, kIPv4, "", "", kDefaultSize, false, 0},
  {"EarlierPortTakesRegisteredIPv4", 0, "[Halyard]\nPort=500\n", "[Halyard]\nProtocol=IPv4\n",
   nullptr, "4711", "6809", 0, kIPv4, "", "4711", kDefaultSize, false, 1},
  {"EarlierPortWithoutRegisteredPortIsEmptied", 0, "[Halyard]\nPort=500\n",
   "[Halyard]\nProtocol=IPv4\n", nullptr, nullptr, "6809",
   0, kIPv4, "", "", kDefaultSize, false, 1},
  {"EarlierPortTakesRegisteredIPv6", 0, "[Halyard]\nPort=500\n", "[Halyard]\nProtocol=ipv6\n",
   nullptr, "4711", "6809", 0, kIPv6, "", "6809", kDefaultSize, false, 1},
  {"PortInSameFileBeatsRegistry", 0, nullptr, nullptr,
   "[Halyard]\nProtocol=IPv4\nPort=500\n", "4711", "6809",
   0, kIPv4, "", "500", kDefaultSize, false, 0},
  {"PortInSameFileAfterEarlierPortBeatsRegistry", 0, "[Halyard]\nPort=400\n", nullptr,
   "[Halyard]\nPort=500\nProtocol=IPv4\n", "4711", "6809",
   0, kIPv4, "", "500", kDefaultSize, false, 1},
  {"LaterPortBeatsRegistry", 0, "[Halyard]\nPort=500\n", "[Halyard]\nProtocol=IPv4\n",
   "[Halyard]\nPort=600\n", "4711", nullptr, 0, kIPv4, "", "600", kDefaultSize, false, 1},
  {"RegisteredPortNineteenCharacters", 0, "[Halyard]\nPort=500\n", "[Halyard]\nProtocol=IPv4\n",
   nullptr, "1234567890123456789", nullptr,
   0, kIPv4, "", "1234567890123456789", kDefaultSize, false, 1},
  {"RegisteredPortTwentyCharactersIsEmpty", 0, "[Halyard]\nPort=500\n",
   "[Halyard]\nProtocol=IPv4\n", nullptr, "12345678901234567890", nullptr,
   0, kIPv4, "", "", kDefaultSize, false, 1},
  {"RegisteredPortLongIsEmpty", 0, "[Halyard]\nPort=500\n", "[Halyard]\nProtocol=IPv6\n",
   nullptr, nullptr, "123456789012345678901234567890",
   0, kIPv6, "", "", kDefaultSize, false, 1},
  {"RegistryReadAgainForEveryFile", 0, "[Halyard]\nPort=500\n",
   "[Halyard]\nProtocol=IPv4\n", "[Halyard]\nProtocol=IPv6\n", "4711", "6809",
   0, kIPv6, "", "6809", kDefaultSize, false, 2},
};
// clang-format on

#undef BW_FULL_FILE

}  // namespace testing_config
}  // namespace halyard
