// How completion statuses become close causes, and how the status and byte
// count of a completion are read whichever form the thread pool reports.
#include <gtest/gtest.h>

#include "client/win/channel.h"

namespace halyard_test {
namespace {

using halyard::CauseForStatus;
using halyard::ChannelKind;
using halyard::CloseCause;
using halyard::Status;
namespace transport = halyard::transport;

TEST(CompletionStatusTest, FailingStatusesMapToTheirCauses) {
  const struct {
    uint32_t status;
    CloseCause cause;
  } table[] = {
      {0xC0000120u, CloseCause::Cancelled},        {0xC000013Cu, CloseCause::ConnectionBroken},
      {0xC000014Bu, CloseCause::ConnectionBroken}, {0xC000020Du, CloseCause::ConnectionBroken},
      {0xC00000B0u, CloseCause::TransportFailed},  {0x80000005u, CloseCause::TransportFailed},
      {0x80070005u, CloseCause::TransportFailed},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.status);
    EXPECT_EQ(CauseForStatus(static_cast<Status>(row.status)), row.cause);
  }
}

TEST(CompletionStatusTest, BufferOverflowIsDataOnAPipeOnly) {
  EXPECT_TRUE(transport::IsDataStatus(ChannelKind::PipeChannel, halyard::kStatusBufferOverflow));
  EXPECT_FALSE(transport::IsDataStatus(ChannelKind::SocketChannel, halyard::kStatusBufferOverflow));
  EXPECT_FALSE(transport::IsDataStatus(ChannelKind::PipeChannel, halyard::kStatusPipeBroken));
}

TEST(CompletionStatusTest, StatusAndBytesComeFromTheIoStatusBlock) {
  OVERLAPPED block{};
  // Success: the routine's own byte count.
  block.InternalHigh = 99;
  EXPECT_EQ(transport::CompletionStatus(0, &block), 0);
  EXPECT_EQ(transport::CompletionBytes(0, 10, &block), 10u);

  // Wine reports the Win32 code and 0 bytes for an overflowing pipe read; the
  // block holds the NT status and what was read.
  block.Internal = 0x80000005u;
  block.InternalHigh = 2048;
  EXPECT_EQ(transport::CompletionStatus(ERROR_MORE_DATA, &block), halyard::kStatusBufferOverflow);
  EXPECT_EQ(transport::CompletionBytes(ERROR_MORE_DATA, 0, &block), 2048u);

  block.Internal = 0xC000020Du;
  block.InternalHigh = 0;
  EXPECT_EQ(transport::CompletionStatus(ERROR_NETNAME_DELETED, &block), halyard::kStatusConnectionReset);

  // A block without a status: the reported value, NT status or error code.
  block.Internal = 0;
  EXPECT_EQ(transport::CompletionStatus(0xC000014Bu, &block), halyard::kStatusPipeBroken);
  EXPECT_EQ(transport::CompletionStatus(ERROR_BROKEN_PIPE, &block), halyard::kStatusPipeBroken);
  EXPECT_EQ(transport::CompletionStatus(ERROR_OPERATION_ABORTED, &block), halyard::kStatusCancelled);
}

TEST(CompletionStatusTest, ErrorsOfAnOperationThatCouldNotBeIssued) {
  EXPECT_EQ(transport::ErrorToStatus(ERROR_BROKEN_PIPE), halyard::kStatusPipeBroken);
  EXPECT_EQ(transport::ErrorToStatus(WSAECONNRESET), halyard::kStatusConnectionReset);
  EXPECT_EQ(transport::ErrorToStatus(ERROR_NETNAME_DELETED), halyard::kStatusRemoteDisconnect);
  EXPECT_EQ(transport::ErrorToStatus(ERROR_NO_DATA), halyard::kStatusPipeClosing);
  EXPECT_EQ(transport::ErrorToStatus(ERROR_INVALID_HANDLE), static_cast<Status>(0x80070006u));
}

}  // namespace
}  // namespace halyard_test
