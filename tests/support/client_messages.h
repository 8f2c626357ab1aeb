#pragma once
// The seven client messages built byte by byte from their layout, as a client
// sends them: the test's own encoder, kept apart from the client's and the
// peer's code.
#include <stdint.h>

#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kOpen = 0xF0000001u;
constexpr uint32_t kMapClientEventToSimEvent = 0xF0000004u;
constexpr uint32_t kTransmitClientEvent = 0xF0000005u;
constexpr uint32_t kSubscribeToSystemEvent = 0xF0000017u;
constexpr uint32_t kFlightLoad = 0xF000003Du;
constexpr uint32_t kFlightPlanLoad = 0xF000003Fu;
constexpr uint32_t kText = 0xF0000040u;

Bytes OpenMessage(uint32_t send_id, const std::string& client_name);
// MapClientEventToSimEvent or SubscribeToSystemEvent.
Bytes EventNameMessage(uint32_t type, uint32_t send_id, uint32_t event_id, const std::string& name);
Bytes TransmitMessage(uint32_t send_id, uint32_t object_id, uint32_t event_id, uint32_t data, uint32_t group_id,
                      uint32_t flags);
// FlightLoad or FlightPlanLoad.
Bytes FileNameMessage(uint32_t type, uint32_t send_id, const std::string& path);
Bytes TextMessage(uint32_t send_id, uint32_t text_type, float duration, uint32_t event_id, const Bytes& text);

std::string Hex(const Bytes& bytes);
Bytes FromHex(const std::string& hex);  // spaces ignored
Bytes BytesOf(const std::string& text);
uint32_t WordAt(const Bytes& bytes, size_t offset);
void PutWord(Bytes* bytes, size_t offset, uint32_t value);

}  // namespace test_support
