// The reliable message channel between the client and the race server: an ordered, acknowledged
// stream in each direction over the datagrams of the protocol (net/net_client.h).
//
// Outgoing messages wait in g_net_out_queue; only its head is ever on the wire, sent again every
// 0.5 s until the server acknowledges its sequence, so messages travel one at a time in order.
// Every incoming reliable packet is acknowledged at once; g_net_in_seq counts the messages taken
// in order. A chat line taken in order is shown as a message; what the other inner messages do
// (timing, commands, uploads) is not handled here yet: they are consumed.
#pragma once

#include <stdint.h>

enum {
    NET_RELIABLE_PAYLOAD_MAX = 466, // payload bytes of one outgoing message
    NET_RELIABLE_HEADER = 14,       // 17, slot, conn, sequence, inner type
    NET_RELIABLE_RESEND = 2,        // resends a second: every 0.5 s
    NET_INNER_CHAT = 19             // inner type of a chat line, both ways
};

// One queued message.
struct ReliableNode {
    double resend_time; // g_clock time of the next send, 0 = at the next step
    ReliableNode *next;
    uint32_t sequence;
    int length; // bytes of packet
    uint8_t packet[NET_RELIABLE_HEADER + NET_RELIABLE_PAYLOAD_MAX];
};

extern ReliableNode *g_net_out_queue; // unacknowledged messages in sending order
extern uint32_t g_net_out_seq;        // sequence of the next queued message
extern uint32_t g_net_in_seq;         // sequence of the next server message expected

// Queues a message of `inner` type; the payload is cut to NET_RELIABLE_PAYLOAD_MAX bytes.
void net_reliable_queue(int inner, const void *payload, int length);
// Sends the head of the queue when its resend time has come (net_tick, after receiving).
void net_reliable_resend(void);
// A server packet 17 (the whole datagram): acknowledged, then taken when it is the one expected.
void net_reliable_receive(const uint8_t *data, int length);
// A server packet 18 (the whole datagram): the head leaves the queue when the sequence is its own.
void net_reliable_ack(const uint8_t *data, int length);
// Frees both directions' state; sequences back to 0.
void net_reliable_reset(void);
