// Reading and writing the race-server protocol's datagrams: little-endian integers, raw bytes
// and texts, each bounded by the datagram.
//
// A reader never looks past the end of its datagram. The first read that does not fit sets the
// sticky `overread` flag and moves to the end, and from then on every read gives 0 (or null), so
// a short or damaged packet is noticed once, by testing the flag after the reads, instead of being
// checked field by field. A writer works the same way with `overflow`: a field that does not fit
// is not written, nor is anything after it.
#pragma once

#include <stdint.h>

struct NetReader {
    const uint8_t *data;
    int length; // bytes in the datagram
    int pos;    // next byte to read, 0..length
    int overread;
};

struct NetWriter {
    uint8_t *data;
    int size;   // room in the buffer
    int length; // bytes written, 0..size
    int overflow;
};

// A reader over `length` bytes (a negative length or null data reads as empty).
void net_reader_init(NetReader *reader, const void *data, int length);
// Bytes left to read.
int net_reader_left(const NetReader *reader);
uint8_t net_read_u8(NetReader *reader);
uint16_t net_read_u16(NetReader *reader);
uint32_t net_read_u32(NetReader *reader);
// A u32 field taken as a signed 32-bit number (ticks, laps: values from 2^31 up are negative).
int32_t net_read_i32(NetReader *reader);
// The next `count` bytes in place, or null (and overread) when fewer are left or count < 0.
const uint8_t *net_read_bytes(NetReader *reader, int count);
// The rest of the datagram in place (null when nothing is left), its length in *count; a text
// field runs to the end of the datagram.
const uint8_t *net_read_rest(NetReader *reader, int *count);

// A writer into `size` bytes of `buffer`.
void net_writer_init(NetWriter *writer, void *buffer, int size);
void net_write_u8(NetWriter *writer, uint8_t value);
void net_write_u16(NetWriter *writer, uint16_t value);
void net_write_u32(NetWriter *writer, uint32_t value);
void net_write_bytes(NetWriter *writer, const void *bytes, int count);
