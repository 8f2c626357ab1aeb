// The stand-in Halyard.dll's system events, called in this process as
// brindlewave-dll calls it: a subscription's record is handed over by the
// first dispatch at or after its time, and the event handle given to the
// open is set when the record falls due.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halyard/halyard.h"
#include "tests/support/test_paths.h"

namespace {

struct Library {
  HMODULE module = nullptr;
  decltype(&Halyard_Open) open = nullptr;
  decltype(&Halyard_Close) close = nullptr;
  decltype(&Halyard_CallDispatch) dispatch = nullptr;
  decltype(&Halyard_SubscribeToSystemEvent) subscribe = nullptr;
};

// An export of the library (through void*: FARPROC has no arguments).
template <typename F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Every record a dispatch hands over, as hex.
void CALLBACK Collect(const void* record, uint32_t size, void* context) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint32_t i = 0; i < size; ++i) {
    const unsigned char b = static_cast<const unsigned char*>(record)[i];
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  static_cast<std::vector<std::string>*>(context)->push_back(hex);
}

// An event record as the client reads it: size 24, version 11, record id 4,
// group 0, then the event id and the data (little-endian words).
std::string EventRecordHex(const char* event_id_hex, const char* data_hex) {
  return std::string("180000000b0000000400000000000000") + event_id_hex + data_hex;
}

class StandInEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableA("HALYARD_STANDIN_SYSTEM_EVENTS", "Pause=7@200,pause=8,Crashed=9@100,Other=1");
    lib_.module = LoadLibraryA(test_support::BesideTestProgram("Halyard.dll").c_str());
    ASSERT_NE(lib_.module, nullptr) << GetLastError();
    lib_.open = Export<decltype(&Halyard_Open)>(lib_.module, "Halyard_Open");
    lib_.close = Export<decltype(&Halyard_Close)>(lib_.module, "Halyard_Close");
    lib_.dispatch = Export<decltype(&Halyard_CallDispatch)>(lib_.module, "Halyard_CallDispatch");
    lib_.subscribe = Export<decltype(&Halyard_SubscribeToSystemEvent)>(lib_.module, "Halyard_SubscribeToSystemEvent");
    ASSERT_TRUE(lib_.open && lib_.close && lib_.dispatch && lib_.subscribe);
    notify_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(notify_, nullptr);
  }
  void TearDown() override {
    SetEnvironmentVariableA("HALYARD_STANDIN_SYSTEM_EVENTS", nullptr);
    if (notify_ != nullptr) CloseHandle(notify_);
    if (lib_.module != nullptr) FreeLibrary(lib_.module);
  }

  std::vector<std::string> Dispatch(ConnectionHandle connection) {
    std::vector<std::string> records;
    EXPECT_EQ(lib_.dispatch(connection, &Collect, &records), S_OK);
    return records;
  }

  Library lib_;
  HANDLE notify_ = nullptr;
};

TEST_F(StandInEvents, EachSubscriptionsRecordComesAtItsTimeAndSetsTheOpensEvent) {
  ConnectionHandle connection = nullptr;
  ASSERT_EQ(lib_.open(&connection, "Brindlewave", nullptr, 0, notify_, 0), S_OK);
  const ULONGLONG start = GetTickCount64();
  ASSERT_EQ(lib_.subscribe(connection, 0x21, "PAUSE"), S_OK);
  ASSERT_EQ(lib_.subscribe(connection, 0x22, "Crashed"), S_OK);
  // pause=8 is due at once; Pause=7 and Crashed=9 later.
  EXPECT_EQ(WaitForSingleObject(notify_, 0), WAIT_OBJECT_0);
  EXPECT_EQ(Dispatch(connection), (std::vector<std::string>{EventRecordHex("21000000", "08000000")}));

  ASSERT_EQ(WaitForSingleObject(notify_, 5000), WAIT_OBJECT_0);
  EXPECT_GE(GetTickCount64() - start + 16, 100u);  // 16: a tick of the clock
  EXPECT_EQ(Dispatch(connection), (std::vector<std::string>{EventRecordHex("22000000", "09000000")}));

  ASSERT_EQ(WaitForSingleObject(notify_, 5000), WAIT_OBJECT_0);
  EXPECT_GE(GetTickCount64() - start + 16, 200u);
  EXPECT_EQ(Dispatch(connection), (std::vector<std::string>{EventRecordHex("21000000", "07000000")}));

  // Nothing else: Other was not subscribed to.
  EXPECT_EQ(WaitForSingleObject(notify_, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(Dispatch(connection).empty());
  EXPECT_EQ(lib_.close(connection), S_OK);
}

TEST_F(StandInEvents, CloseDropsWhatIsQueuedAndAnOpenWithoutAnEventStillGetsTheRecords) {
  ConnectionHandle connection = nullptr;
  ASSERT_EQ(lib_.open(&connection, "Brindlewave", nullptr, 0, notify_, 0), S_OK);
  ASSERT_EQ(lib_.subscribe(connection, 5, "Crashed"), S_OK);
  ASSERT_EQ(lib_.close(connection), S_OK);
  // Its timer went with the close: the event is not set later.
  EXPECT_EQ(WaitForSingleObject(notify_, 400), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_EQ(lib_.open(&connection, "Brindlewave", nullptr, 0, nullptr, 0), S_OK);
  EXPECT_TRUE(Dispatch(connection).empty());  // the closed connection's record is gone
  ASSERT_EQ(lib_.subscribe(connection, 6, "Crashed"), S_OK);
  EXPECT_TRUE(Dispatch(connection).empty());  // not due yet
  Sleep(250);
  EXPECT_EQ(Dispatch(connection), (std::vector<std::string>{EventRecordHex("06000000", "09000000")}));
  EXPECT_EQ(lib_.close(connection), S_OK);
}

TEST_F(StandInEvents, ARefusedSubscriptionQueuesNothing) {
  SetEnvironmentVariableA("HALYARD_STANDIN_SUBSCRIBE_RESULT", "0x80004005");
  ConnectionHandle connection = nullptr;
  ASSERT_EQ(lib_.open(&connection, "Brindlewave", nullptr, 0, notify_, 0), S_OK);
  EXPECT_EQ(lib_.subscribe(connection, 1, "Pause"), static_cast<HRESULT>(0x80004005));
  SetEnvironmentVariableA("HALYARD_STANDIN_SUBSCRIBE_RESULT", nullptr);
  EXPECT_EQ(WaitForSingleObject(notify_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(Dispatch(connection).empty());
  EXPECT_EQ(lib_.close(connection), S_OK);
}

}  // namespace
