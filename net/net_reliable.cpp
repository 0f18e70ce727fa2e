// The reliable message channel: the out queue with its resends, acknowledgments both ways.
#include "net/net_reliable.h"

#include <string.h>

#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "net/net_client.h"
#include "net/net_packet.h"

ReliableNode *g_net_out_queue;
uint32_t g_net_out_seq;
uint32_t g_net_in_seq;

void net_reliable_queue(int inner, const void *payload, int length)
{
    if (length < 0 || (!payload && length > 0))
        length = 0;
    if (length > NET_RELIABLE_PAYLOAD_MAX)
        length = NET_RELIABLE_PAYLOAD_MAX;
    ReliableNode *node = (ReliableNode *)util_xmalloc(sizeof(ReliableNode));
    memset(node, 0, sizeof *node);
    node->sequence = g_net_out_seq++;
    NetWriter w;
    net_writer_init(&w, node->packet, (int)sizeof node->packet);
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

void net_reliable_resend(void)
{
    ReliableNode *head = g_net_out_queue;
    if (!head || head->resend_time >= g_clock)
        return;
    head->resend_time = g_clock + 1.0 / NET_RELIABLE_RESEND;
    net_send_datagram(head->packet, head->length);
}

void net_reliable_receive(const uint8_t *data, int length)
{
    NetReader r;
    net_reader_init(&r, data, length);
    net_read_u8(&r);
    uint32_t seq = net_read_u32(&r);
    int inner = net_read_u8(&r);
    if (r.overread)
        return;
    uint8_t ack[13];
    NetWriter w;
    net_writer_init(&w, ack, (int)sizeof ack);
    net_write_u8(&w, NET_PK_ACK);
    net_write_u32(&w, (uint32_t)g_net_own_slot);
    net_write_u32(&w, (uint32_t)g_net_conn_id);
    net_write_u32(&w, seq);
    net_send_datagram(ack, w.length);
    if (seq != g_net_in_seq)
        return;
    g_net_in_seq++;
    if (inner == NET_INNER_CHAT) {
        // A chat line as the server relays it, its sender named in the text; shown without
        // the control characters a peer could slip in.
        const int head = 6; // 17, sequence, inner type
        net_print_server_text(data + head, length - head);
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
    g_net_out_seq = 0;
    g_net_in_seq = 0;
}
