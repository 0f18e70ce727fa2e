// The UDP socket layer of the multiplayer client: host names with an optional ":" and port,
// non-blocking datagram sockets, sending, receiving and closing, with a readable text for every
// failure.
//
// Failure contract: every operation first sets g_udp_error to null; a failing one returns 0 or -1
// and leaves the error's name in g_udp_error ("WSAECONNREFUSED", "WSAHOST_NOT_FOUND", ...; an error
// without a name is its number). Nothing is printed here. A receive with no datagram waiting, and
// an interrupted call, fail with a null error text: callers read that as "nothing more for now".
//
// The texts are Winsock's error names, so that a message reads the same on every system: a system
// error number with a Winsock counterpart takes that name.
#pragma once

#include <netinet/in.h>

enum {
    UDP_DEFAULT_PORT = 19800, // the race server's port when the name gives none
    UDP_HOST_MAX = 255        // longest host name that is looked up
};

// A socket address: its length (16 for IPv4), then the IPv4 address, port in network order.
struct UdpAddress {
    int length;
    struct sockaddr_in addr;
};

// 1 once a resolve or open has run, until udp_cleanup (sockets need no other start-up here).
extern int g_udp_started;
// Text of the last failure, null after any call that did not fail.
extern const char *g_udp_error;

// Fills *address from `name`: "host:port" when the text after the last ":" reads as an integer
// (as "%d" reads one), else the whole name is the host and `default_port` the port. The port must
// be 1..65535 and the host at most UDP_HOST_MAX bytes; an empty host means this machine
// (127.0.0.1). The host is looked up as an IPv4 name or address, the first address taken.
// 1 on success; 0 with the error text when the name does not resolve (the record is cleared).
int udp_resolve(UdpAddress *address, const char *name, int default_port);
// A new non-blocking IPv4 datagram socket, or -1 with the error text.
int udp_open(void);
// Sends one datagram of `length` bytes; the bytes sent, or -1 with the error text.
int udp_send(int socket, const void *data, int length, const UdpAddress *address);
// Takes one waiting datagram into `buffer`; its length, or -1. The sender's address and its length
// go to *sender. A datagram longer than `size` is taken off the socket and refused: -1 with
// "WSAEMSGSIZE", nothing of it kept. No datagram waiting: -1 with a null error text.
int udp_receive(int socket, void *buffer, int size, UdpAddress *sender);
// Closes a socket (nothing for -1).
void udp_close(int socket);
// Clears g_udp_started; called at shutdown.
void udp_cleanup(void);

// Records a failure from the system error number `err` and returns the text now in g_udp_error:
// null for an interrupted call or one that would block, the name of its counterpart where there
// is one, otherwise the number in decimal.
const char *udp_record_error(int err);
