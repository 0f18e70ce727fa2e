// The UDP socket layer over BSD sockets: name resolution, non-blocking datagram sockets and the
// error texts.
#include "net/udp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int g_udp_started;
const char *g_udp_error;

// System error numbers with their names as the multiplayer page shows them.
struct UdpErrorName {
    int err;
    const char *name;
};

static const UdpErrorName ERROR_NAMES[] = {
    {ENOMEM, "WSA_NOT_ENOUGH_MEMORY"},
    {EBADF, "WSAEBADF"},
    {EACCES, "WSAEACCES"},
    {EFAULT, "WSAEFAULT"},
    {EINVAL, "WSAEINVAL"},
    {EMFILE, "WSAEMFILE"},
    {EINPROGRESS, "WSAEINPROGRESS"},
    {EALREADY, "WSAEALREADY"},
    {ENOTSOCK, "WSAENOTSOCK"},
    {EDESTADDRREQ, "WSAEDESTADDRREQ"},
    {EMSGSIZE, "WSAEMSGSIZE"},
    {EPROTOTYPE, "WSAEPROTOTYPE"},
    {ENOPROTOOPT, "WSAENOPROTOOPT"},
    {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {EOPNOTSUPP, "WSAEOPNOTSUPP"},
    {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
    {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {EADDRINUSE, "WSAEADDRINUSE"},
    {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {ENETDOWN, "WSAENETDOWN"},
    {ENETUNREACH, "WSAENETUNREACH"},
    {ENETRESET, "WSAENETRESET"},
    {ECONNABORTED, "WSAECONNABORTED"},
    {ECONNRESET, "WSAECONNRESET"},
    {ENOBUFS, "WSAENOBUFS"},
    {EISCONN, "WSAEISCONN"},
    {ENOTCONN, "WSAENOTCONN"},
    {ESHUTDOWN, "WSAESHUTDOWN"},
    {ETOOMANYREFS, "WSAETOOMANYREFS"},
    {ETIMEDOUT, "WSAETIMEDOUT"},
    {ECONNREFUSED, "WSAECONNREFUSED"},
    {ELOOP, "WSAELOOP"},
    {ENAMETOOLONG, "WSAENAMETOOLONG"},
    {EHOSTDOWN, "WSAEHOSTDOWN"},
    {EHOSTUNREACH, "WSAEHOSTUNREACH"},
    {ENOTEMPTY, "WSAENOTEMPTY"},
    {EUSERS, "WSAEUSERS"},
    {EDQUOT, "WSAEDQUOT"},
    {ESTALE, "WSAESTALE"},
    {EREMOTE, "WSAEREMOTE"},
    {ECANCELED, "WSAECANCELLED"},
};

const char *udp_record_error(int err)
{
    static char number[16];
    if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) {
        g_udp_error = nullptr;
        return nullptr;
    }
    for (const UdpErrorName &e : ERROR_NAMES)
        if (e.err == err) {
            g_udp_error = e.name;
            return g_udp_error;
        }
    snprintf(number, sizeof number, "%d", err);
    g_udp_error = number;
    return g_udp_error;
}

// A failed name lookup, by the resolver's own codes.
static void record_lookup_error(int code)
{
    switch (code) {
    case EAI_AGAIN:
        g_udp_error = "WSATRY_AGAIN";
        break;
    case EAI_FAIL:
        g_udp_error = "WSANO_RECOVERY";
        break;
    case EAI_NODATA:
        g_udp_error = "WSANO_DATA";
        break;
    case EAI_MEMORY:
        g_udp_error = "WSA_NOT_ENOUGH_MEMORY";
        break;
    case EAI_SYSTEM:
        udp_record_error(errno);
        break;
    default:
        g_udp_error = "WSAHOST_NOT_FOUND";
        break;
    }
}

// The port of "host:port" as "%d" reads it (white space, a sign, digits, anything after); 1 when
// the text holds a number, with values beyond int's range kept beyond the port range.
static int scan_port(const char *text, long *port)
{
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text)
        return 0;
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN)
        v = -1;
    *port = v;
    return 1;
}

int udp_resolve(UdpAddress *address, const char *name, int default_port)
{
    g_udp_error = nullptr;
    g_udp_started = 1;
    memset(address, 0, sizeof *address);
    address->length = (int)sizeof address->addr;
    if (!name)
        name = "";
    size_t host_len = strlen(name);
    long port = default_port;
    const char *colon = strrchr(name, ':');
    if (colon && scan_port(colon + 1, &port))
        host_len = (size_t)(colon - name);
    if (port < 1 || port > 65535) {
        g_udp_error = "WSAEINVAL";
        return 0;
    }
    if (host_len > UDP_HOST_MAX) {
        g_udp_error = "WSAENAMETOOLONG";
        return 0;
    }
    char host[UDP_HOST_MAX + 1];
    memcpy(host, name, host_len);
    host[host_len] = 0;

    address->addr.sin_family = AF_INET;
    address->addr.sin_port = htons((uint16_t)port);
    if (host_len == 0) {
        // An empty name is this machine, as players who type no server expect.
        address->addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return 1;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *found = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0 || !found) {
        record_lookup_error(rc);
        if (found)
            freeaddrinfo(found);
        address->addr.sin_family = 0;
        address->addr.sin_port = 0;
        return 0;
    }
    address->addr.sin_addr = ((const struct sockaddr_in *)found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 1;
}

int udp_open(void)
{
    g_udp_error = nullptr;
    g_udp_started = 1;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        udp_record_error(errno);
        return -1;
    }
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        // A socket that could block would stall the game's step: give it up.
        udp_record_error(errno);
        close(s);
        return -1;
    }
    return s;
}

int udp_send(int socket, const void *data, int length, const UdpAddress *address)
{
    g_udp_error = nullptr;
    if (length < 0 || (!data && length > 0) || !address) {
        udp_record_error(EINVAL);
        return -1;
    }
    ssize_t n = sendto(socket, data, (size_t)length, 0, (const struct sockaddr *)&address->addr,
                       sizeof address->addr);
    if (n < 0) {
        udp_record_error(errno);
        return -1;
    }
    return (int)n;
}

int udp_receive(int socket, void *buffer, int size, UdpAddress *sender)
{
    g_udp_error = nullptr;
    if (size < 0 || (!buffer && size > 0) || !sender) {
        udp_record_error(EINVAL);
        return -1;
    }
    socklen_t addr_len = sizeof sender->addr;
    // MSG_TRUNC makes the call return the datagram's whole length, so one cut short by the
    // buffer is seen and refused rather than handed on as if it were complete.
    ssize_t n = recvfrom(socket, buffer, (size_t)size, MSG_TRUNC, (struct sockaddr *)&sender->addr,
                         &addr_len);
    if (n < 0) {
        udp_record_error(errno);
        return -1;
    }
    sender->length = (int)addr_len;
    if (n > size) {
        udp_record_error(EMSGSIZE);
        return -1;
    }
    return (int)n;
}

void udp_close(int socket)
{
    if (socket >= 0)
        close(socket);
}

void udp_cleanup(void)
{
    g_udp_started = 0;
}
