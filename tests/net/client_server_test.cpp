// The client library against a real server on loopback: live values, writes, close notices, over TCP and UDP.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/net/server_fixture.h"
#include "vexlor/client.h"

namespace vexlor::net::testing {
namespace {

struct Mode {
  bool udp;
  bool ownThread;  // ThreadForNetwork
};

class ClientServer : public ::testing::TestWithParam<Mode> {
 protected:
  // Setting ThreadForNetwork before start() means the server starts with the setting in place. The
  // client is opened only once the fixture is running, on the port it reports.
  void SetUp() override {
    if (GetParam().ownThread) fixture_.settings.set("ThreadForNetwork", "Yes");
    ASSERT_TRUE(fixture_.start()) << fixture_.log();
    // The third argument picks the transport: 1 for UDP and 0 for TCP, taken from the test's Mode.
    ASSERT_EQ(vexlor_open_net("127.0.0.1", static_cast<std::uint16_t>(fixture_.port()), GetParam().udp ? 1 : 0, &client_),
              VEXLOR_OK);
  }
  void TearDown() override { vexlor_close(client_); }

  // Queues a read of sizeof value bytes into value, then runs one vexlor_process exchange. A
  // uint32_t therefore asks for 4 bytes. If queuing fails, that status is returned and nothing is
  // processed.
  template <class T>
  vexlor_status read(std::uint32_t offset, T& value) {
    vexlor_status s = vexlor_read(client_, offset, sizeof value, &value);
    return s == VEXLOR_OK ? vexlor_process(client_) : s;
  }

  ServerFixture fixture_;
  vexlor_client* client_ = nullptr;
};

TEST_P(ClientServer, ReadsFollowTheAreaAndWritesReachIt) {
  const std::uint32_t speed = 12345;
  fixture_.area.storeRead(0x02BC, &speed, 4);
  std::uint32_t got = 0;
  ASSERT_EQ(read(0x02BC, got), VEXLOR_OK) << vexlor_last_error(client_) << fixture_.log();
  EXPECT_EQ(got, 12345u);

  const std::uint32_t faster = 23456;
  fixture_.area.storeRead(0x02BC, &faster, 4);
  // The server's new value can take more than one exchange to reach the client, so the read is
  // repeated until 23456 comes back.
  EXPECT_TRUE(eventually([&] { return read(0x02BC, got) == VEXLOR_OK && got == 23456; })) << got;

  // A long run of zeros and a value next to it: run-length coded and short headers on the way.
  std::uint8_t block[600] = {};
  // The nonzero last byte makes sure the bytes after the long zero run arrive too.
  block[599] = 0xAA;
  fixture_.area.storeRead(0x5000, block, sizeof block);
  std::uint8_t back[600];
  // Filling with 0x55 makes any byte the read did not overwrite show up as a mismatch with the
  // zeros.
  std::memset(back, 0x55, sizeof back);
  ASSERT_EQ(vexlor_read(client_, 0x5000, sizeof back, back), VEXLOR_OK);
  ASSERT_EQ(vexlor_process(client_), VEXLOR_OK);
  EXPECT_EQ(std::memcmp(block, back, sizeof block), 0);

  const std::uint16_t gear = 16383;
  ASSERT_EQ(vexlor_write(client_, 0x66C0, 2, &gear), VEXLOR_OK);
  ASSERT_EQ(vexlor_process(client_), VEXLOR_OK);
  // The write reaches the server's area only after the exchange, so the area is polled until it
  // holds 16383.
  EXPECT_TRUE(eventually([&] {
    std::uint16_t now = 0;
    fixture_.area.loadRead(0x66C0, &now, 2);
    return now == gear;
  }));
  EXPECT_NE(fixture_.log().find("Connected to computer \""), std::string::npos) << fixture_.log();
  if (GetParam().ownThread) {
    EXPECT_NE(fixture_.log().find("Lan thread starting"), std::string::npos);
  }
}

TEST_P(ClientServer, StoppingTheServerIsReportedAsNoServer) {
  std::uint32_t got = 0;
  ASSERT_EQ(read(0x02BC, got), VEXLOR_OK);
  fixture_.stop();
  // After the server stops, reads must come to report VEXLOR_ERR_NO_SERVER within 15 seconds.
  EXPECT_TRUE(eventually([&] { return read(0x02BC, got) == VEXLOR_ERR_NO_SERVER; }, 15000ms));
}

INSTANTIATE_TEST_SUITE_P(Modes, ClientServer,
                         ::testing::Values(Mode{false, false}, Mode{true, false}, Mode{false, true}, Mode{true, true}),
                         [](const auto& info) {
                           // Produces the test names Tcp, Udp, TcpOwnThread and UdpOwnThread.
                           return std::string(info.param.udp ? "Udp" : "Tcp") + (info.param.ownThread ? "OwnThread" : "");
                         });

}  // namespace
}  // namespace vexlor::net::testing
