// Bounded little-endian reading and writing of datagrams, with sticky over-read and overflow flags.
#include "net/net_packet.h"

#include <string.h>

void net_reader_init(NetReader *reader, const void *data, int length)
{
    reader->data = (const uint8_t *)data;
    // Null data or a length of zero or less gives an empty reader, so take() refuses any count
    // above zero and the pointer is never followed.
    reader->length = data && length > 0 ? length : 0;
    reader->pos = 0;
    reader->overread = 0;
}

int net_reader_left(const NetReader *reader)
{
    return reader->length - reader->pos;
}

// The next `count` bytes, or null once the datagram cannot give them (then for good).
static const uint8_t *take(NetReader *reader, int count)
{
    // Comparing with the bytes left avoids pos + count, which could overflow an int. With length
    // 10 and pos 8, a count of 4 fails because 4 > 2.
    if (reader->overread || count < 0 || count > reader->length - reader->pos) {
        reader->overread = 1;
        reader->pos = reader->length;
        return nullptr;
    }
    const uint8_t *p = reader->data + reader->pos;
    reader->pos += count;
    return p;
}

uint8_t net_read_u8(NetReader *reader)
{
    const uint8_t *p = take(reader, 1);
    return p ? p[0] : 0;
}

uint16_t net_read_u16(NetReader *reader)
{
    const uint8_t *p = take(reader, 2);
    return p ? (uint16_t)(p[0] | p[1] << 8) : 0;
}

uint32_t net_read_u32(NetReader *reader)
{
    const uint8_t *p = take(reader, 4);
    // Each byte is widened before its shift, as a plain int would overflow for a top byte of 0x80
    // or more. Bytes 01 02 00 00 give 513.
    return p ? (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24
             : 0;
}

int32_t net_read_i32(NetReader *reader)
{
    uint32_t v = net_read_u32(reader);
    int32_t s;
    // Copying the bits keeps the sign pattern: FF FF FF FF reads as -1.
    memcpy(&s, &v, sizeof s);
    return s;
}

const uint8_t *net_read_bytes(NetReader *reader, int count)
{
    return take(reader, count);
}

const uint8_t *net_read_rest(NetReader *reader, int *count)
{
    int left = reader->overread ? 0 : net_reader_left(reader);
    *count = left;
    // An empty rest returns null without setting overread, so an empty last field does not count
    // as damage.
    if (left == 0)
        return nullptr;
    return take(reader, left);
}

void net_writer_init(NetWriter *writer, void *buffer, int size)
{
    writer->data = (uint8_t *)buffer;
    writer->size = buffer && size > 0 ? size : 0;
    writer->length = 0;
    writer->overflow = 0;
}

// Room for `count` more bytes, or null once the buffer cannot take them (then for good).
static uint8_t *room(NetWriter *writer, int count)
{
    // A refused write leaves length alone, so it still counts only whole fields.
    if (writer->overflow || count < 0 || count > writer->size - writer->length) {
        writer->overflow = 1;
        return nullptr;
    }
    uint8_t *p = writer->data + writer->length;
    writer->length += count;
    return p;
}

void net_write_u8(NetWriter *writer, uint8_t value)
{
    uint8_t *p = room(writer, 1);
    if (p)
        p[0] = value;
}

void net_write_u16(NetWriter *writer, uint16_t value)
{
    uint8_t *p = room(writer, 2);
    if (!p)
        return;
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}

void net_write_u32(NetWriter *writer, uint32_t value)
{
    uint8_t *p = room(writer, 4);
    if (!p)
        return;
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(value >> (8 * i));
}

void net_write_bytes(NetWriter *writer, const void *bytes, int count)
{
    // Null bytes with a nonzero count become -1, which room() refuses, setting overflow; null with
    // a count of 0 is a valid empty write.
    uint8_t *p = room(writer, bytes || count == 0 ? count : -1);
    if (p && count > 0)
        memcpy(p, bytes, (size_t)count);
}
