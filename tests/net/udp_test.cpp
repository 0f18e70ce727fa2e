// Tests of the UDP socket layer over loopback: name resolution, sending and receiving on
// non-blocking sockets, and the error texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "net/udp.h"

namespace {

// Exercises the socket layer from name lookup to datagram exchange. udp_resolve turns a name into
// a UdpAddress, udp_send uses it as the destination, and udp_receive fills in another that can be
// used to reply. Failures show in the return value and in the global g_udp_error, which is null
// when there is no error, so the tests check both. The socket tests get their server from
// open_listening, which binds a port chosen by the system.
struct ResolveCase {
    const char *name;
    int ok;
    const char *address; // dotted IPv4 when ok
    int port;
};

TEST(UdpResolve, HostAndPortForms)
{
    // One character over the host bound, so it must be refused for its length.
    const std::string long_host(UDP_HOST_MAX + 1, 'a');
    const ResolveCase cases[] = {
        {"127.0.0.1:20000", 1, "127.0.0.1", 20000},
        {"127.0.0.1", 1, "127.0.0.1", UDP_DEFAULT_PORT},
        {"localhost", 1, "127.0.0.1", UDP_DEFAULT_PORT},
        {"localhost:20001", 1, "127.0.0.1", 20001},
        {"127.0.0.1:65535", 1, "127.0.0.1", 65535},
        {"127.0.0.1:1", 1, "127.0.0.1", 1},
        {"127.0.0.1:+300", 1, "127.0.0.1", 300}, // as "%d" reads it
        {"", 1, "127.0.0.1", UDP_DEFAULT_PORT},  // an empty name is this machine
        {":20002", 1, "127.0.0.1", 20002},
        {"localhost:abc", 0, nullptr, 0},   // looked up whole, colon and all
        {"127.0.0.1:70000", 0, nullptr, 0}, // no port beyond 65535 (not wrapped to 4464)
        {"127.0.0.1:-1", 0, nullptr, 0},    // nor below 1 (not 65535)
        {"127.0.0.1:0", 0, nullptr, 0},
        {"127.0.0.1:99999999999999999999", 0, nullptr, 0},
        {long_host.c_str(), 0, nullptr, 0},
    };
    for (const ResolveCase &c : cases) {
        UdpAddress a;
        // Filling the address with junk shows which fields udp_resolve really writes: even a
        // failed call must set the length to 16 and the port to 0.
        memset(&a, 0x5a, sizeof a);
        int ok = udp_resolve(&a, c.name, UDP_DEFAULT_PORT);
        EXPECT_EQ(ok, c.ok) << "'" << c.name << "'";
        EXPECT_EQ(a.length, 16) << c.name;
        // No test starts the layer explicitly; resolving a name has to do so, even when the lookup
        // fails.
        EXPECT_EQ(g_udp_started, 1);
        if (!c.ok) {
            EXPECT_NE(g_udp_error, nullptr) << c.name;
            EXPECT_EQ(a.addr.sin_port, 0) << c.name;
            continue;
        }
        EXPECT_EQ(g_udp_error, nullptr) << c.name;
        EXPECT_EQ(a.addr.sin_family, AF_INET) << c.name;
        EXPECT_EQ(ntohs(a.addr.sin_port), c.port) << c.name;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a.addr.sin_addr, text, sizeof text);
        EXPECT_STREQ(text, c.address) << c.name;
    }
    // The name-length bound holds for the host part only: a host at the bound is looked up.
    UdpAddress a;
    EXPECT_EQ(udp_resolve(&a, long_host.c_str(), UDP_DEFAULT_PORT), 0);
    EXPECT_STREQ(g_udp_error, "WSAENAMETOOLONG");
    // Dropping one 'a' leaves exactly UDP_HOST_MAX characters, and the port makes the whole string
    // longer than the bound. The call still fails because no such host exists, but the error must
    // not be the one for length.
    const std::string longest_host = long_host.substr(1) + ":20003";
    EXPECT_EQ(udp_resolve(&a, longest_host.c_str(), UDP_DEFAULT_PORT), 0);
    EXPECT_STRNE(g_udp_error, "WSAENAMETOOLONG");
    EXPECT_EQ(udp_resolve(&a, "localhost:abc", UDP_DEFAULT_PORT), 0);
    // Which text appears depends on the machine: a resolver that cannot reach a name server may
    // report a temporary failure instead of an unknown host.
    EXPECT_TRUE(strcmp(g_udp_error, "WSAHOST_NOT_FOUND") == 0 ||
                strcmp(g_udp_error, "WSATRY_AGAIN") == 0)
        << g_udp_error;
}

// The port the system gave a socket.
static int bound_port(int s)
{
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    // An unbound UDP socket gets its port at its first send, so for a client this gives a useful
    // answer only after it has sent something.
    if (getsockname(s, (struct sockaddr *)&a, &len) != 0)
        return -1;
    return ntohs(a.sin_port);
}

// A socket of the layer that a test server listens on: bound to a free loopback port.
static int open_listening(UdpAddress *address)
{
    int s = udp_open();
    if (s < 0)
        return -1;
    struct sockaddr_in a;
    // Zeroing leaves sin_port at 0, which asks bind to pick a free port, so test runs do not
    // collide on a fixed one.
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, (struct sockaddr *)&a, sizeof a) != 0) {
        udp_close(s);
        return -1;
    }
    // The chosen port must be read back before the address can be built. If that fails, the name
    // ends in ":-1", which udp_resolve refuses, and the socket is closed below.
    std::string name = "127.0.0.1:" + std::to_string(bound_port(s));
    if (!udp_resolve(address, name.c_str(), UDP_DEFAULT_PORT)) {
        udp_close(s);
        return -1;
    }
    return s;
}

TEST(UdpSocket, LoopbackExchangeWithTheSendersAddress)
{
    UdpAddress server_addr;
    int server = open_listening(&server_addr);
    ASSERT_GE(server, 0) << g_udp_error;
    int client = udp_open();
    ASSERT_GE(client, 0) << g_udp_error;

    unsigned char buffer[1024];
    UdpAddress from;
    // Nothing has been sent yet. The non-blocking socket returns -1 at once, and only the null
    // g_udp_error tells this apart from a failure.
    EXPECT_EQ(udp_receive(server, buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(g_udp_error, nullptr) << "an empty socket is no error";

    // The array is 18 bytes with its inner and final zeros; a layer that measured it as a string
    // would send only 5.
    const char hello[] = "hello\0with a zero";
    ASSERT_EQ(udp_send(client, hello, (int)sizeof hello, &server_addr), (int)sizeof hello)
        << g_udp_error;
    EXPECT_EQ(g_udp_error, nullptr);
    memset(&from, 0, sizeof from);
    // The receive does not wait, so this relies on loopback having queued the datagram by the time
    // udp_send returns.
    ASSERT_EQ(udp_receive(server, buffer, sizeof buffer, &from), (int)sizeof hello);
    EXPECT_EQ(memcmp(buffer, hello, sizeof hello), 0);
    EXPECT_EQ(from.length, 16);
    EXPECT_EQ(from.addr.sin_family, AF_INET);
    EXPECT_EQ(ntohl(from.addr.sin_addr.s_addr), (uint32_t)INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(from.addr.sin_port), bound_port(client));

    // The reply goes back to the address the datagram came from, and an empty datagram is one.
    ASSERT_EQ(udp_send(server, "", 0, &from), 0) << g_udp_error;
    ASSERT_EQ(udp_send(server, "ok", 2, &from), 2) << g_udp_error;
    UdpAddress reply_from;
    // A return of 0 is a received empty datagram, while -1 means that nothing was waiting. Each
    // receive takes one datagram, so "ok" needs a second call.
    EXPECT_EQ(udp_receive(client, buffer, sizeof buffer, &reply_from), 0);
    EXPECT_EQ(udp_receive(client, buffer, sizeof buffer, &reply_from), 2);
    EXPECT_EQ(memcmp(buffer, "ok", 2), 0);
    // Both ports are in network byte order, so they compare without conversion.
    EXPECT_EQ(reply_from.addr.sin_port, server_addr.addr.sin_port);
    EXPECT_EQ(udp_receive(client, buffer, sizeof buffer, &reply_from), -1);
    EXPECT_EQ(g_udp_error, nullptr);

    udp_close(client);
    udp_close(server);
}

TEST(UdpSocket, DatagramLongerThanTheBufferIsRefusedNotCut)
{
    UdpAddress server_addr;
    int server = open_listening(&server_addr);
    ASSERT_GE(server, 0) << g_udp_error;
    int client = udp_open();
    ASSERT_GE(client, 0);
    unsigned char big[1500];
    memset(big, 'x', sizeof big);
    // Against a 1023-byte buffer the first datagram is one byte too long and the second fits
    // exactly. The order matters: the good one queued behind shows that the refused one does not
    // block the socket.
    ASSERT_EQ(udp_send(client, big, 1024, &server_addr), 1024);
    ASSERT_EQ(udp_send(client, big, 1023, &server_addr), 1023);

    // An exactly sized heap buffer: a write past it would be caught.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[1023]);
    UdpAddress from;
    EXPECT_EQ(udp_receive(server, buffer.get(), 1023, &from), -1);
    EXPECT_STREQ(g_udp_error, "WSAEMSGSIZE");
    EXPECT_EQ(udp_receive(server, buffer.get(), 1023, &from), 1023) << "the long one is gone";
    EXPECT_EQ(g_udp_error, nullptr);
    // The queue is empty again, so no leftover part of the long datagram is delivered as one of
    // its own.
    EXPECT_EQ(udp_receive(server, buffer.get(), 1023, &from), -1);
    EXPECT_EQ(g_udp_error, nullptr);
    udp_close(client);
    udp_close(server);
}

TEST(UdpSocket, FailuresLeaveTheirTextAndTheNextCallClearsIt)
{
    UdpAddress to;
    ASSERT_EQ(udp_resolve(&to, "127.0.0.1:20000", UDP_DEFAULT_PORT), 1);
    unsigned char buffer[16];
    UdpAddress from;
    // Descriptor -1 is never valid, so this fails without depending on the network.
    EXPECT_EQ(udp_send(-1, "x", 1, &to), -1);
    EXPECT_STREQ(g_udp_error, "WSAEBADF");
    EXPECT_EQ(udp_receive(-1, buffer, sizeof buffer, &from), -1);
    EXPECT_STREQ(g_udp_error, "WSAEBADF");
    int s = udp_open();
    ASSERT_GE(s, 0);
    // Opening a socket successfully clears the WSAEBADF left by the receive above.
    EXPECT_EQ(g_udp_error, nullptr);
    // The socket and address are valid here, so the negative length alone causes the error.
    EXPECT_EQ(udp_send(s, "x", -1, &to), -1);
    EXPECT_STREQ(g_udp_error, "WSAEINVAL");
    // Finding nothing to read still counts as a call without error, so it clears the WSAEINVAL.
    EXPECT_EQ(udp_receive(s, buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(g_udp_error, nullptr);
    udp_close(s);
    // Closing an invalid descriptor has no result to check; it only has to return.
    udp_close(-1);

    // Cleanup drops the started flag, and the next resolve must start the layer again by itself,
    // which also leaves it usable for later tests.
    udp_cleanup();
    EXPECT_EQ(g_udp_started, 0);
    EXPECT_EQ(udp_resolve(&to, "127.0.0.1", UDP_DEFAULT_PORT), 1);
    EXPECT_EQ(g_udp_started, 1);
}

TEST(UdpErrors, SystemNumbersMapToNamesOrDigits)
{
    // Would-block and interrupted calls are not errors and give null. Numbers without a name in
    // the layer come out as decimal digits, sign included; ENOENT is 2.
    const struct {
        int err;
        const char *text; // null: no error
    } cases[] = {
        {EAGAIN, nullptr},
        {EWOULDBLOCK, nullptr},
        {EINTR, nullptr},
        {ECONNREFUSED, "WSAECONNREFUSED"},
        {EMSGSIZE, "WSAEMSGSIZE"},
        {ECONNRESET, "WSAECONNRESET"},
        {ENETUNREACH, "WSAENETUNREACH"},
        {EHOSTUNREACH, "WSAEHOSTUNREACH"},
        {EADDRINUSE, "WSAEADDRINUSE"},
        {ENOTSOCK, "WSAENOTSOCK"},
        {ENOBUFS, "WSAENOBUFS"},
        {EMFILE, "WSAEMFILE"},
        {ECANCELED, "WSAECANCELLED"},
        {ENOMEM, "WSA_NOT_ENOUGH_MEMORY"},
        {12345, "12345"},
        {ENOENT, "2"},
        {-7, "-7"},
    };
    for (const auto &c : cases) {
        // A leftover text makes the null cases meaningful: the call has to clear g_udp_error, not
        // just leave it alone.
        g_udp_error = "stale";
        const char *text = udp_record_error(c.err);
        // Compares pointers, not characters: the returned text must be the very one stored in
        // g_udp_error.
        EXPECT_EQ(text, g_udp_error) << c.err;
        if (!c.text)
            EXPECT_EQ(text, nullptr) << c.err;
        else
            EXPECT_STREQ(text, c.text) << c.err;
    }
}

} // namespace
