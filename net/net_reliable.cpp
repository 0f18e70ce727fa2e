// The reliable message channel: the out queue with its resends, acknowledgments both ways, and
// in-order delivery of the server's messages with the list of early arrivals.
#include "net/net_reliable.h"

#include <string.h>

#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "net/net_client.h"
#include "net/net_command.h"
#include "net/net_packet.h"

ReliableNode *g_net_out_queue;
ReliableNode *g_net_early_list;
uint32_t g_net_out_seq;
uint32_t g_net_in_seq;

static ReliableNode *new_node(void)
{
    ReliableNode *node = (ReliableNode *)util_xmalloc(sizeof(ReliableNode));
    memset(node, 0, sizeof *node);
    return node;
}

void net_reliable_queue(int inner, const void *payload, int length)
{
    if (length < 0 || (!payload && length > 0))
        length = 0;
    if (length > NET_RELIABLE_PAYLOAD_MAX)
        length = NET_RELIABLE_PAYLOAD_MAX;
    ReliableNode *node = new_node();
    node->sequence = g_net_out_seq++;
    NetWriter w;
    net_writer_init(&w, node->packet, NET_RELIABLE_HEADER + NET_RELIABLE_PAYLOAD_MAX);
    net_write_u8(&w, NET_PK_RELIABLE);
    net_write_u32(&w, (uint32_t)g_net_own_slot);
    net_write_u32(&w, (uint32_t)g_net_conn_id);
    net_write_u32(&w, node->sequence);
    net_write_u8(&w, (uint8_t)inner);
    net_write_bytes(&w, payload, length);
    node->length = w.length;
    ReliableNode **tail = &g_net_out_queue;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
}

int net_reliable_pending(uint32_t seq)
{
    for (ReliableNode *n = g_net_out_queue; n; n = n->next)
        if (n->sequence == seq)
            return 1;
    return 0;
}

void net_reliable_resend(void)
{
    ReliableNode *head = g_net_out_queue;
    if (!head || head->resend_time >= g_clock)
        return;
    head->resend_time = g_clock + 1.0 / NET_RELIABLE_RESEND;
    net_send_datagram(head->packet, head->length);
}

// One message taken in order: `packet` is the whole datagram, a zero after its last byte.
static void deliver(const uint8_t *packet, int length)
{
    const uint8_t *inner = packet + NET_RELIABLE_IN_HEADER - 1;
    const uint8_t *payload = packet + NET_RELIABLE_IN_HEADER;
    int payload_length = length - NET_RELIABLE_IN_HEADER;
    switch (*inner) {
    case NET_INNER_CHAT:
        net_print_server_text(payload, payload_length);
        break;
    case NET_INNER_TIMING:
        net_apply_timing(inner, payload_length + 1);
        break;
    case NET_INNER_COMMAND:
        net_server_command((const char *)payload);
        break;
    default:
        break; // consumed without effect
    }
}

static void send_ack(uint32_t seq)
{
    uint8_t ack[NET_DATAGRAM_MAX];
    int n = net_build_packet(NET_PK_ACK, seq, ack);
    if (n > 0)
        net_send_datagram(ack, n);
}

// Keeps a copy of an early message at its place by sequence; 1 when it is kept (now or before),
// 0 when it lies beyond the window or the list is full (then it is not acknowledged either, so
// that the server sends it again instead of taking it as delivered).
static int keep_early(uint32_t seq, const uint8_t *data, int length)
{
    if (seq - g_net_in_seq >= NET_EARLY_WINDOW)
        return 0;
    ReliableNode **at = &g_net_early_list;
    int count = 0;
    while (*at && (*at)->sequence < seq) {
        at = &(*at)->next;
        count++;
    }
    if (*at && (*at)->sequence == seq)
        return 1;
    for (ReliableNode *n = *at; n; n = n->next)
        count++;
    if (count >= NET_EARLY_MAX)
        return 0;
    ReliableNode *node = new_node();
    node->sequence = seq;
    node->length = length;
    memcpy(node->packet, data, (size_t)length);
    node->packet[length] = 0;
    node->next = *at;
    *at = node;
    return 1;
}

void net_reliable_receive(const uint8_t *data, int length)
{
    if (!data || length < NET_RELIABLE_IN_HEADER || length >= NET_RELIABLE_NODE_BYTES ||
        data[length] != 0)
        return;
    NetReader r;
    net_reader_init(&r, data, length);
    net_read_u8(&r);
    uint32_t seq = net_read_u32(&r);
    if (seq < g_net_in_seq) {
        send_ack(seq); // delivered before: the server missed the acknowledgment
        return;
    }
    if (seq > g_net_in_seq) {
        if (keep_early(seq, data, length))
            send_ack(seq);
        return;
    }
    send_ack(seq);
    g_net_in_seq++;
    deliver(data, length);
    while (g_net_early_list && g_net_early_list->sequence <= g_net_in_seq) {
        ReliableNode *node = g_net_early_list;
        g_net_early_list = node->next;
        if (node->sequence == g_net_in_seq) {
            g_net_in_seq++;
            deliver(node->packet, node->length);
        }
        free(node);
    }
}

void net_reliable_ack(const uint8_t *data, int length)
{
    NetReader r;
    net_reader_init(&r, data, length);
    net_read_u8(&r);
    uint32_t seq = net_read_u32(&r);
    ReliableNode *head = g_net_out_queue;
    if (r.overread || !head || head->sequence != seq)
        return;
    g_net_out_queue = head->next;
    free(head);
}

static void free_list(ReliableNode **list)
{
    while (*list) {
        ReliableNode *next = (*list)->next;
        free(*list);
        *list = next;
    }
}

void net_reliable_reset(void)
{
    free_list(&g_net_out_queue);
    free_list(&g_net_early_list);
    g_net_out_seq = 0;
    g_net_in_seq = 0;
}
