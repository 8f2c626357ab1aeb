// The hub in this process, with a work that echoes each line, over its pipe
// and over TCP: clients get their own answers in order and take turns; the
// 65th is refused; a client that stops reading is cut off while another goes
// on; a half line holds nothing up; a client gone mid-queue loses only its
// own answers; a web request is closed before anything of it is carried out;
// a line is carried out as it comes; and the stop closes every client and
// ends the work.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "echo_work.h"
#include "hub/hub.h"
#include "tests/support/line_client.h"
#include "tests/support/socket_library.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_until.h"

namespace hub_test {
namespace {

using test_support::LineClient;
using test_support::ReadResult;

// Generous bounds for a loaded machine; none is the product's own figure.
constexpr DWORD kAnswerMs = 10000;

enum class Via { Pipe, Tcp };
void PrintTo(Via via, std::ostream* out) { *out << (via == Via::Pipe ? "Pipe" : "Tcp"); }

std::string Echo(uint64_t number, const std::string& text) {
  return "{\"line\":" + std::to_string(number) + ",\"text\":\"" + text + "\"}";
}

class HubFixture {
 protected:
  HubFixture() {
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    options_.port = 0;
    options_.pipe_name = test_support::UniqueName("bw-hub-test");
  }
  ~HubFixture() {
    StopHub();
    hub_.reset();
    CloseHandle(stop_);
  }

  ::testing::AssertionResult StartHub(DWORD ms_per_line = 0) {
    work_.reset(new EchoWork(ms_per_line));
    hub_.reset(new Hub(*work_, stop_, nullptr));
    std::string error;
    if (!hub_->Listen(options_, &error)) return ::testing::AssertionFailure() << error;
    runner_ = std::thread([this] { hub_->Run(); });
    return ::testing::AssertionSuccess();
  }
  void StopHub() {
    SetEvent(stop_);
    if (runner_.joinable()) runner_.join();
  }
  std::unique_ptr<LineClient> ConnectVia(Via via) {
    return via == Via::Pipe ? LineClient::Pipe(hub_->pipe_path()) : LineClient::Tcp(hub_->port());
  }

  test_support::SocketsForTest sockets_;
  HANDLE stop_;
  HubOptions options_;
  std::unique_ptr<EchoWork> work_;
  std::unique_ptr<Hub> hub_;
  std::thread runner_;
};

class HubOver : public HubFixture, public ::testing::TestWithParam<Via> {
 protected:
  std::unique_ptr<LineClient> Connect() { return ConnectVia(GetParam()); }
};

// Reads `count` answers and checks each is the echo of "<tag><i>", i from 1.
void ExpectEchoes(LineClient* client, const std::string& tag, int count) {
  for (int i = 1; i <= count; ++i) {
    std::string line;
    ASSERT_EQ(client->NextLine(kAnswerMs, &line), ReadResult::Data) << tag << i;
    EXPECT_EQ(line, Echo(static_cast<uint64_t>(i), tag + std::to_string(i)));
  }
}

std::string Lines(const std::string& tag, int count) {
  std::string all;
  for (int i = 1; i <= count; ++i) all += tag + std::to_string(i) + "\r\n";
  return all;
}

TEST_P(HubOver, TwoClientsInterleavingGetTheirOwnAnswersInOrder) {
  ASSERT_TRUE(StartHub());
  std::unique_ptr<LineClient> a = Connect();
  std::unique_ptr<LineClient> b = Connect();
  ASSERT_TRUE(a && b);
  // One at a time, alternating, then both in bursts at once.
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(a->Send("a" + std::to_string(i) + "\n"));
    std::string line;
    ASSERT_EQ(a->NextLine(kAnswerMs, &line), ReadResult::Data);
    EXPECT_EQ(line, Echo(static_cast<uint64_t>(i), "a" + std::to_string(i)));
    ASSERT_TRUE(b->Send("b" + std::to_string(i) + "\n"));
    ASSERT_EQ(b->NextLine(kAnswerMs, &line), ReadResult::Data);
    EXPECT_EQ(line, Echo(static_cast<uint64_t>(i), "b" + std::to_string(i)));
  }
  std::string a_burst;
  std::string b_burst;
  for (int i = 6; i <= 60; ++i) {
    a_burst += "a" + std::to_string(i) + "\n";
    b_burst += "b" + std::to_string(i) + "\n";
  }
  ASSERT_TRUE(a->Send(a_burst));
  ASSERT_TRUE(b->Send(b_burst));
  for (int i = 6; i <= 60; ++i) {
    std::string line;
    ASSERT_EQ(a->NextLine(kAnswerMs, &line), ReadResult::Data);
    EXPECT_EQ(line, Echo(static_cast<uint64_t>(i), "a" + std::to_string(i)));
    ASSERT_EQ(b->NextLine(kAnswerMs, &line), ReadResult::Data);
    EXPECT_EQ(line, Echo(static_cast<uint64_t>(i), "b" + std::to_string(i)));
  }
  // Each line carried once, in its client's order.
  const std::vector<Carried> carried = work_->carried();
  ASSERT_EQ(carried.size(), 120u);
  uint64_t next_a = 1;
  uint64_t next_b = 1;
  for (const Carried& c : carried) {
    const bool is_a = c.text[0] == 'a';
    EXPECT_EQ(c.number, is_a ? next_a : next_b) << c.text;
    EXPECT_EQ(c.text.substr(1), std::to_string(c.number));
    ++(is_a ? next_a : next_b);
  }
  std::string extra;
  EXPECT_EQ(a->NextLine(300, &extra), ReadResult::Timeout) << extra;
}

// A client that floods lines delays another's line by a few of its lines,
// not by its whole backlog: clients take turns, one line each.
// A line wakes the carrying thread: it is carried out as it comes, not at the
// next idle step (one every 100 ms). 30 lines one after another's answer
// would take about 3 s at the idle steps; the bound is half of that.
TEST_P(HubOver, ALineIsCarriedOutAsItComesNotAtTheNextIdleStep) {
  ASSERT_TRUE(StartHub());
  std::unique_ptr<LineClient> client = Connect();
  ASSERT_TRUE(client);
  constexpr int kLines = 30;
  const DWORD start = GetTickCount();
  for (int i = 1; i <= kLines; ++i) {
    ASSERT_TRUE(client->Send("w" + std::to_string(i) + "\n"));
    std::string line;
    ASSERT_EQ(client->NextLine(kAnswerMs, &line), ReadResult::Data);
    EXPECT_EQ(line, Echo(static_cast<uint64_t>(i), "w" + std::to_string(i)));
  }
  EXPECT_LT(GetTickCount() - start, 1500u);
}

TEST_P(HubOver, AFloodingClientDelaysAnotherByAFewLinesOnly) {
  ASSERT_TRUE(StartHub(5));
  std::unique_ptr<LineClient> flood = Connect();
  std::unique_ptr<LineClient> other = Connect();
  ASSERT_TRUE(flood && other);
  const int kFlood = 400;
  ASSERT_TRUE(flood->Send(Lines("f", kFlood)));
  std::string line;
  ASSERT_EQ(flood->NextLine(kAnswerMs, &line), ReadResult::Data);
  ASSERT_TRUE(other->Send("mine\n"));
  ASSERT_EQ(other->NextLine(kAnswerMs, &line), ReadResult::Data);
  EXPECT_EQ(line, Echo(1, "mine"));
  ASSERT_TRUE(test_support::WaitUntil([&] { return work_->carried().size() == kFlood + 1u; }, 30000));
  const std::vector<Carried> carried = work_->carried();
  size_t at = 0;
  while (at < carried.size() && carried[at].text != "mine") ++at;
  ASSERT_LT(at, carried.size());
  // At 5 ms a line the flood takes 2 s; the other line came in at its start.
  EXPECT_GE(carried.size() - at - 1, 300u) << "the other client's line waited behind " << at << " flood lines";
}

TEST_P(HubOver, TheSixtyFifthClientIsRefusedWithOneLine) {
  ASSERT_TRUE(StartHub());
  std::vector<std::unique_ptr<LineClient>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(Connect());
    ASSERT_TRUE(clients.back()) << "client " << i + 1;
    ASSERT_TRUE(clients.back()->Send("hello\n"));
    std::string line;
    ASSERT_EQ(clients.back()->NextLine(kAnswerMs, &line), ReadResult::Data) << "client " << i + 1;
    EXPECT_EQ(line, Echo(1, "hello"));
  }
  std::unique_ptr<LineClient> extra = Connect();
  ASSERT_TRUE(extra);
  std::string refusal;
  ASSERT_EQ(extra->NextLine(kAnswerMs, &refusal), ReadResult::Data);
  EXPECT_EQ(refusal, "{\"error\":\"too many clients: the hub serves 64 at once\"}");
  EXPECT_EQ(extra->WaitClosed(kAnswerMs), ReadResult::Closed);
  // The 64 go on; one that leaves makes room for the next.
  ASSERT_TRUE(clients[10]->Send("again\n"));
  std::string line;
  ASSERT_EQ(clients[10]->NextLine(kAnswerMs, &line), ReadResult::Data);
  EXPECT_EQ(line, Echo(2, "again"));
  clients[0]->Close();
  ASSERT_TRUE(test_support::WaitUntil([&] { return work_->forgotten() == 1; }, kAnswerMs));
  std::unique_ptr<LineClient> next = Connect();
  ASSERT_TRUE(next);
  ASSERT_TRUE(next->Send("new\n"));
  ASSERT_EQ(next->NextLine(kAnswerMs, &line), ReadResult::Data);
  EXPECT_EQ(line, Echo(1, "new"));
}

TEST_P(HubOver, AClientThatStopsReadingIsCutOffWhileAnotherGoesOn) {
  ASSERT_TRUE(StartHub());
  std::unique_ptr<LineClient> deaf = Connect();
  std::unique_ptr<LineClient> other = Connect();
  ASSERT_TRUE(deaf && other);
  // 4 MiB of answers, four times the 1 MiB a client may leave unread. The
  // writes stall while the hub is slower than they are, so they run on a
  // thread of their own, which the cut-off frees.
  const std::string big(4000, 'x');
  std::thread writer([&] {
    for (int i = 0; i < 1000; ++i) {
      if (!deaf->Send(big + "\n")) break;
    }
  });
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join_writer{writer};
  DWORD worst = 0;
  int answered = 0;
  const DWORD start = GetTickCount();
  while (work_->forgotten() == 0 && GetTickCount() - start < 60000) {
    const DWORD sent_at = GetTickCount();
    ASSERT_TRUE(other->Send("ping\n"));
    std::string line;
    ASSERT_EQ(other->NextLine(kAnswerMs, &line), ReadResult::Data);
    EXPECT_EQ(line, Echo(static_cast<uint64_t>(++answered), "ping"));
    const DWORD took = GetTickCount() - sent_at;
    if (took > worst) worst = took;
    Sleep(10);
  }
  EXPECT_EQ(work_->forgotten(), 1u) << "the client that does not read was never cut off";
  writer.join();  // before the read: a pipe client's calls share one event
  EXPECT_EQ(deaf->WaitClosed(30000), ReadResult::Closed);
  // Its answers never held the other's up.
  EXPECT_LT(worst, 2000u) << "an answer of the reading client took " << worst << " ms";
  EXPECT_LT(work_->carried().size(), 1000u + static_cast<size_t>(answered)) << "every line was carried: no cut-off";
  std::string line;
  ASSERT_TRUE(other->Send("after\n"));
  ASSERT_EQ(other->NextLine(kAnswerMs, &line), ReadResult::Data);
  EXPECT_EQ(line, Echo(static_cast<uint64_t>(answered + 1), "after"));
}

TEST_P(HubOver, AHalfLineHoldsNothingUp) {
  ASSERT_TRUE(StartHub());
  std::unique_ptr<LineClient> half = Connect();
  std::unique_ptr<LineClient> other = Connect();
  ASSERT_TRUE(half && other);
  ASSERT_TRUE(half->Send("com1 118"));
  ASSERT_TRUE(other->Send(Lines("o", 3)));
  ExpectEchoes(other.get(), "o", 3);
  ASSERT_TRUE(half->Send("30 118.30\n"));
  std::string line;
  ASSERT_EQ(half->NextLine(kAnswerMs, &line), ReadResult::Data);
  EXPECT_EQ(line, Echo(1, "com1 11830 118.30"));
}

TEST_P(HubOver, AClientGoneMidQueueLosesOnlyItsOwnAnswers) {
  ASSERT_TRUE(StartHub(2));
  std::unique_ptr<LineClient> gone = Connect();
  std::unique_ptr<LineClient> other = Connect();
  ASSERT_TRUE(gone && other);
  ASSERT_TRUE(gone->Send(Lines("g", 50)));
  gone->Close();
  ASSERT_TRUE(other->Send(Lines("o", 20)));
  ExpectEchoes(other.get(), "o", 20);
  ASSERT_TRUE(test_support::WaitUntil([&] { return work_->forgotten() == 1; }, kAnswerMs));
  // What of it was carried came in its order.
  uint64_t next = 1;
  for (const Carried& c : work_->carried()) {
    if (c.text[0] != 'g') continue;
    EXPECT_EQ(c.number, next);
    EXPECT_EQ(c.text, "g" + std::to_string(next));
    ++next;
  }
}

struct WebRequest {
  const char* name;
  const char* bytes;
};
void PrintTo(const WebRequest& request, std::ostream* out) { *out << request.name; }

class HubRefusesTheWeb : public HubFixture, public ::testing::TestWithParam<std::tuple<Via, WebRequest>> {};

TEST_P(HubRefusesTheWeb, BeforeAnythingOfItIsCarriedOut) {
  ASSERT_TRUE(StartHub());
  std::unique_ptr<LineClient> web = ConnectVia(std::get<0>(GetParam()));
  ASSERT_TRUE(web);
  ASSERT_TRUE(web->Send(std::get<1>(GetParam()).bytes));
  size_t answered = 0;
  EXPECT_EQ(web->WaitClosed(kAnswerMs, &answered), ReadResult::Closed);
  EXPECT_EQ(answered, 0u);
  ASSERT_TRUE(test_support::WaitUntil([&] { return work_->forgotten() == 1; }, kAnswerMs));
  EXPECT_TRUE(work_->carried().empty()) << work_->carried()[0].text;
}

const WebRequest kWebRequests[] = {
    {"FormPost",
     "POST / HTTP/1.1\r\nHost: 127.0.0.1:21830\r\nContent-Type: text/plain\r\nContent-Length: 19\r\n\r\n"
     "com1 11830 118.30\r\n"},
    {"Get", "GET /favicon.ico HTTP/1.1\r\nHost: localhost:21830\r\n\r\n"},
    {"OtherMethod", "PROPFIND x HTTP/1.1\r\nHost: localhost\r\n\r\nMessage hi\n"},
    {"HostFirst", "host: localhost\r\nMessage hi\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Requests, HubRefusesTheWeb,
                         ::testing::Combine(::testing::Values(Via::Pipe, Via::Tcp), ::testing::ValuesIn(kWebRequests)),
                         [](const ::testing::TestParamInfo<std::tuple<Via, WebRequest>>& param_info) {
                           return std::string(std::get<0>(param_info.param) == Via::Pipe ? "Pipe" : "Tcp") +
                                  std::get<1>(param_info.param).name;
                         });

TEST_P(HubOver, TheStopClosesEveryClientAndEndsTheWork) {
  ASSERT_TRUE(StartHub());
  std::vector<std::unique_ptr<LineClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(Connect());
    ASSERT_TRUE(clients.back());
    ASSERT_TRUE(clients.back()->Send("x\n"));
    std::string line;
    ASSERT_EQ(clients.back()->NextLine(kAnswerMs, &line), ReadResult::Data);
  }
  const DWORD start = GetTickCount();
  StopHub();
  EXPECT_LT(GetTickCount() - start, 5000u);
  for (auto& client : clients) EXPECT_EQ(client->WaitClosed(kAnswerMs), ReadResult::Closed);
  EXPECT_EQ(work_->ends(), 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, HubOver, ::testing::Values(Via::Pipe, Via::Tcp),
                         [](const ::testing::TestParamInfo<Via>& param_info) {
                           return std::string(param_info.param == Via::Pipe ? "Pipe" : "Tcp");
                         });

class HubListening : public HubFixture, public ::testing::Test {};

TEST_F(HubListening, OnBothLoopbackAddressesAndThePipe) {
  ASSERT_TRUE(StartHub());
  ASSERT_NE(hub_->port(), 0);
  for (int via = 0; via < 3; ++via) {
    std::unique_ptr<LineClient> client =
        via == 2 ? LineClient::Pipe(hub_->pipe_path()) : LineClient::Tcp(hub_->port(), via == 1);
    ASSERT_TRUE(client) << via;
    ASSERT_TRUE(client->Send("x\n"));
    std::string line;
    ASSERT_EQ(client->NextLine(kAnswerMs, &line), ReadResult::Data);
    EXPECT_EQ(line, Echo(1, "x"));
  }
}

TEST_F(HubListening, ASecondHubOnTheSamePortOrPipeIsRefused) {
  ASSERT_TRUE(StartHub());
  EchoWork work;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  {
    HubOptions same_port;
    same_port.pipe = false;
    same_port.port = hub_->port();
    Hub second(work, stop, nullptr);
    std::string error;
    EXPECT_FALSE(second.Listen(same_port, &error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
  }
  {
    HubOptions same_pipe = options_;
    same_pipe.tcp = false;
    Hub second(work, stop, nullptr);
    std::string error;
    EXPECT_FALSE(second.Listen(same_pipe, &error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
  }
  CloseHandle(stop);
  // The first goes on.
  std::unique_ptr<LineClient> client = LineClient::Pipe(hub_->pipe_path());
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->Send("x\n"));
  std::string line;
  EXPECT_EQ(client->NextLine(kAnswerMs, &line), ReadResult::Data);
}

}  // namespace
}  // namespace hub_test
