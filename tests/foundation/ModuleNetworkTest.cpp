// Tests of the interface lookup and address list, on a replaced list and on the system's, and of
// the local port of a socket.
#include "foundation/ModuleNetwork.h"

#include "TestSupport.h"

#include <QStringList>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Runs the interface lookups on this fixed list, then on the list of the system, and reads ports
// from a real socket. The fixture installs the list through a provider before its tests and
// withdraws it afterwards, since the provider is shared by all calls. The order of the entries
// counts: tests pick them by index and expect addresses in the same order. Two entries share the
// name eth0, so only the address tells them apart, and veth0 stands for an interface without an
// address.
const QList<StructNetworkInterface> kInterfaces = {
    {"lo", "127.0.0.1", "", "255.0.0.0"},
    {"veth0", "0.0.0.0", "", "0.0.0.0"},
    {"eth0", "10.1.2.3", "10.1.255.255", "255.255.0.0"},
    {"eth0", "10.9.0.1", "10.9.0.255", "255.255.255.0"},
};

class ModuleNetworkTest : public testing::Test {
protected:
    void SetUp() override {
        ModuleNetwork::SetInterfaceListProvider([] { return kInterfaces; });
    }
    // An empty provider ends the replacement, so the fixed list does not reach the tests that read
    // the system's interfaces. It also drops a provider that a test body has set itself.
    void TearDown() override { ModuleNetwork::SetInterfaceListProvider({}); }
};

TEST_F(ModuleNetworkTest, FromIPFindsFirstMatchingInterface) {
    const auto found = ModuleNetwork::GetNetworkInterfaceFromIP("10.9.0.1");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, kInterfaces[3]);
    // The zero address is found like any other here, although the address list leaves it out
    // unless all interfaces are asked for.
    EXPECT_EQ(ModuleNetwork::GetNetworkInterfaceFromIP("0.0.0.0")->psName, "veth0");
    // A stored address with leading zeros (decimal) names the same interface.
    const auto zeros = ModuleNetwork::GetNetworkInterfaceFromIP("010.009.000.001");
    ASSERT_TRUE(zeros.has_value());
    EXPECT_EQ(*zeros, kInterfaces[3]);
    EXPECT_EQ(ModuleNetwork::GetNetworkInterfaceFromIP("127.0.0.01")->psName, "lo");
}

// Blanks around an address are not trimmed, host names are not resolved, and empty text does not
// match the unaddressed veth0.
TEST_F(ModuleNetworkTest, FromIPWithUnknownAddressIsAbsent) {
    for (const char* ip : {"10.1.2.4", "", " 10.1.2.3", "10.1.2.3 ", "localhost"}) {
        EXPECT_FALSE(ModuleNetwork::GetNetworkInterfaceFromIP(ip).has_value()) << ip;
    }
}

TEST_F(ModuleNetworkTest, AllIPsAppendsAddressedInterfacesAfterExistingEntries) {
    ModuleNetwork::SetInterfaceListProvider([] {
        return QList<StructNetworkInterface>{kInterfaces[0], kInterfaces[1], kInterfaces[2]};
    });
    QStringList list{"a", "b"};
    // The result is the length of the list afterwards, not the number added: two old entries plus
    // two addresses, with veth0 skipped.
    EXPECT_EQ(ModuleNetwork::GetNetworkInterfaceAllIPs(list, false), 4);
    EXPECT_EQ(list, QStringList({"a", "b", "127.0.0.1", "10.1.2.3"}));
}

// Starting with six entries and ending with four shows that the old ones are cleared, not
// overwritten one by one.
TEST_F(ModuleNetworkTest, AllIPsWithAllReplacesListByEveryInterface) {
    QStringList list{"a", "b", "c", "d", "e", "f"};
    EXPECT_EQ(ModuleNetwork::GetNetworkInterfaceAllIPs(list, true), 4);
    EXPECT_EQ(list, QStringList({"127.0.0.1", "0.0.0.0", "10.1.2.3", "10.9.0.1"}));
}

TEST_F(ModuleNetworkTest, EmptyInterfaceList) {
    ModuleNetwork::SetInterfaceListProvider([] { return QList<StructNetworkInterface>(); });
    QStringList list{"a"};
    EXPECT_EQ(ModuleNetwork::GetNetworkInterfaceAllIPs(list, false), 1);
    EXPECT_EQ(ModuleNetwork::GetNetworkInterfaceAllIPs(list, true), 0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(ModuleNetwork::GetNetworkInterfaceFromIP("127.0.0.1").has_value());
}

TEST(ModuleNetworkSystemTest, SystemListHasLoopbackWithoutBroadcast) {
    const auto loopback = ModuleNetwork::GetNetworkInterfaceFromIP("127.0.0.1");
    ASSERT_TRUE(loopback.has_value());
    EXPECT_FALSE(loopback->psName.isEmpty());
    EXPECT_EQ(loopback->psNetmask, "255.0.0.0");
    EXPECT_EQ(loopback->psBroadcast, "");
    // The list is limited to IPv4, so no address may contain a colon.
    for (const StructNetworkInterface& entry : ModuleNetwork::SystemInterfaceList()) {
        EXPECT_FALSE(entry.psIPv4.contains(':')) << entry.psIPv4.toStdString();
        EXPECT_FALSE(entry.psNetmask.isEmpty()) << entry.psName.toStdString();
    }
}

// LocalPort answers 0 both for a bad descriptor and for a socket without a port, so callers cannot
// tell the two apart by the result.
TEST(ModuleNetworkSocketTest, LocalPortOfBoundUnboundAndMissingSockets) {
    EXPECT_EQ(ModuleNetwork::LocalPort(-1), 0);
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(udp, 0);
    EXPECT_EQ(ModuleNetwork::LocalPort(udp), 0); // not bound yet
    // The port stays zero, which lets the kernel choose a free one, so the test cannot collide
    // with a port in use.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(udp, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    socklen_t size = sizeof local;
    ASSERT_EQ(::getsockname(udp, reinterpret_cast<sockaddr*>(&local), &size), 0);
    EXPECT_NE(ntohs(local.sin_port), 0);
    // The kernel stores the port in network byte order, while LocalPort gives it in host order.
    EXPECT_EQ(ModuleNetwork::LocalPort(udp), ntohs(local.sin_port));
    ::close(udp);
}

} // namespace
