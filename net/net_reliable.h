// The reliable message channel between the client and the race server: an ordered, acknowledged
// stream in each direction over the datagrams of the protocol (net/net_client.h).
//
// Outgoing messages wait in g_net_out_queue; only its head is ever on the wire, sent again every
// 0.5 s until the server acknowledges its sequence, so messages travel one at a time in order.
// Incoming messages are delivered in sequence order, each once: one that comes early waits in
// g_net_early_list (sorted by sequence, bounded by a window ahead of the expected one and by a
// count), one already delivered is only acknowledged again. What a delivered message does is
// net/net_command.h's: chat is shown, timing applied, commands run.
#pragma once

#include <stdint.h>

enum {
    NET_RELIABLE_PAYLOAD_MAX = 466, // payload bytes of one outgoing message
    NET_RELIABLE_HEADER = 14,       // 17, slot, conn, sequence, inner type
    NET_RELIABLE_IN_HEADER = 6,     // server: 17, sequence, inner type
    NET_RELIABLE_RESEND = 2,        // resends a second: every 0.5 s
    NET_RELIABLE_NODE_BYTES = 1024, // a whole datagram and the zero after it (early copies)
    NET_EARLY_WINDOW = 256,         // sequences ahead of the expected one that are kept
    NET_EARLY_MAX = 64              // early messages kept at most
};

// One queued or early message.
struct ReliableNode {
    double resend_time; // g_clock time of the next send, 0 = at the next step
    ReliableNode *next;
    uint32_t sequence;
    int length; // bytes of packet
    uint8_t packet[NET_RELIABLE_NODE_BYTES];
};

extern ReliableNode *g_net_out_queue;  // unacknowledged messages in sending order
extern ReliableNode *g_net_early_list; // server messages ahead of g_net_in_seq, by sequence
extern uint32_t g_net_out_seq;         // sequence of the next queued message
extern uint32_t g_net_in_seq;          // sequence of the next server message expected

// Queues a message of `inner` type; the payload is cut to NET_RELIABLE_PAYLOAD_MAX bytes.
void net_reliable_queue(int inner, const void *payload, int length);
// 1 while the message of sequence `seq` waits in the out queue for its acknowledgment.
int net_reliable_pending(uint32_t seq);
// Sends the head of the queue when its resend time has come (net_tick, after receiving).
void net_reliable_resend(void);
// A server packet 17: `length` bytes followed by a zero at data[length]. Acknowledged, then
// delivered in order (or kept while early).
void net_reliable_receive(const uint8_t *data, int length);
// A server packet 18 (the whole datagram): the head leaves the queue when the sequence is its own.
void net_reliable_ack(const uint8_t *data, int length);
// Frees both directions' state; sequences back to 0.
void net_reliable_reset(void);
