// Network server addresses: parsed strictly, refused with a reason, and never a silent fall-back
// to the simulator on this machine; failures to reach a server are told in network terms.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "client/net_transport.h"
#include "platform/net_socket.h"
#include "vexlor/client.h"

namespace vexlor::client {
namespace {

TEST(ServerAddress, ParsedStrictlyWithAReasonForEachFault) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    std::uint16_t port;
    bool udp;
    const char* reasonHas;
  };
  const Case cases[] = {
      {"tcp://127.0.0.1:8002", true, "127.0.0.1", 8002, false, ""},
      {"udp://10.0.0.7:1", true, "10.0.0.7", 1, true, ""},
      {"tcp://cockpit-pc:8002", true, "cockpit-pc", 8002, false, ""},
      {"TCP://localhost:65535", true, "localhost", 65535, false, ""},
      {"tcp://sim.example.lan:8002", true, "sim.example.lan", 8002, false, ""},
      {"http://x", false, "", 0, false, "the scheme http:// is not supported"},
      {"tcp://127.0.0.1", false, "", 0, false, "gives no port"},
      {"127.0.0.1:8002", false, "", 0, false, "has no tcp:// or udp:// in front"},
      {"tcp://:8002", false, "", 0, false, "gives no host"},
      {"tcp://127.0.0.1:", false, "", 0, false, "the port '' is not a number from 1 to 65535"},
      {"tcp://127.0.0.1:0", false, "", 0, false, "the port '0' is not a number"},
      {"tcp://127.0.0.1:65536", false, "", 0, false, "the port '65536' is not a number"},
      {"tcp://127.0.0.1:80a", false, "", 0, false, "the port '80a' is not a number"},
      {"tcp://127.0.0.1:8002/", false, "", 0, false, "nothing may follow the port (found '/')"},
      {"tcp://127.0.0.1:8002/offsets", false, "", 0, false, "nothing may follow the port"},
      {"tcp://user@host:8002", false, "", 0, false, "nothing may follow the port (found '@host:8002')"},
      {"tcp://[::1]:8002", false, "", 0, false, "IPv6 addresses are not supported"},
      {"tcp://a b:8002", false, "", 0, false, "'a b' is not an IPv4 address or a host name"},
      {"tcp://-x:8002", false, "", 0, false, "is not an IPv4 address or a host name"},
      {"", false, "", 0, false, "has no tcp:// or udp:// in front"},
  };
  for (const Case& c : cases) {
    ServerAddress a;
    std::string reason;
    const bool ok = parseServerAddress(c.text, a, reason);
    EXPECT_EQ(ok, c.ok) << c.text << ": " << reason;
    if (c.ok) {
      EXPECT_EQ(a.host, c.host) << c.text;
      EXPECT_EQ(a.port, c.port) << c.text;
      EXPECT_EQ(a.udp, c.udp) << c.text;
    } else {
      EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << c.text << ": " << reason;
      EXPECT_NE(reason.find(std::string("'") + c.text + "'"), std::string::npos) << "the address is quoted: " << reason;
    }
  }
}

// Restores VEXLOR_SERVER whatever a test sets it to.
class ServerEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = ::getenv("VEXLOR_SERVER")) saved_ = old, hadOne_ = true;
  }
  void TearDown() override {
    if (hadOne_) {
      ::setenv("VEXLOR_SERVER", saved_.c_str(), 1);
    } else {
      ::unsetenv("VEXLOR_SERVER");
    }
  }
  std::string saved_;
  bool hadOne_ = false;
};

// A malformed VEXLOR_SERVER is an error with its reason, not the local simulator read instead.
TEST_F(ServerEnvironment, AMalformedServerIsRefusedNotReplacedByTheLocalSimulator) {
  for (const char* text : {"http://x", "tcp://127.0.0.1", "127.0.0.1:8002"}) {
    ::setenv("VEXLOR_SERVER", text, 1);
    vexlor_client* client = reinterpret_cast<vexlor_client*>(1);
    EXPECT_EQ(vexlor_open(&client), VEXLOR_ERR_BAD_ARGUMENT) << text;
    EXPECT_EQ(client, nullptr);
    const std::string why = vexlor_last_error(nullptr);
    EXPECT_EQ(why.rfind(std::string("VEXLOR_SERVER '") + text + "'", 0), 0u) << why;
    vexlor_client* direct = nullptr;
    EXPECT_EQ(vexlor_open_server(text, &direct), VEXLOR_ERR_BAD_ARGUMENT) << text;
    EXPECT_EQ(direct, nullptr);
  }
}

// Nobody listens at the port: the failure names the server and the network, and a host name
// (localhost) is looked up and shown with the address it stands for.
TEST_F(ServerEnvironment, AnAbsentNetworkServerIsToldInNetworkTerms) {
  // A port that was listened on a moment ago and no longer is refuses connections.
  auto tcp = platform::listenTcp({0x7F000001, 0});
  ASSERT_TRUE(tcp) << tcp.message();
  const auto port = tcp->localAddress().port;
  tcp->close();
  const std::string address = "tcp://localhost:" + std::to_string(port);

  vexlor_client* client = nullptr;
  EXPECT_EQ(vexlor_open_server(address.c_str(), &client), VEXLOR_ERR_NO_SERVER);
  const std::string why = vexlor_last_error(nullptr);
  EXPECT_EQ(why.rfind("no VEXLOR5 network server answers at " + address + " (127.0.0.1): ", 0), 0u) << why;
  EXPECT_EQ(why.find("looked in"), std::string::npos) << why;

  ::setenv("VEXLOR_SERVER", address.c_str(), 1);
  EXPECT_EQ(vexlor_open(&client), VEXLOR_ERR_NO_SERVER);
  EXPECT_EQ(std::string(vexlor_last_error(nullptr)), why);
}

}  // namespace
}  // namespace vexlor::client
