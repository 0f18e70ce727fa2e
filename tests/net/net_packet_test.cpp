// Tests of the bounded datagram reader and writer: byte order, and short packets noticed once.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "net/net_packet.h"

namespace {

TEST(NetPacket, FieldsAreLittleEndianBothWays)
{
    uint8_t buffer[16];
    NetWriter w;
    net_writer_init(&w, buffer, sizeof buffer);
    net_write_u8(&w, 0x11);
    net_write_u16(&w, 0x2233);
    net_write_u32(&w, 0x44556677u);
    net_write_u32(&w, 0xfffffffeu);
    net_write_bytes(&w, "ab", 2);
    ASSERT_EQ(w.overflow, 0);
    ASSERT_EQ(w.length, 13);
    const uint8_t expected[13] = {0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44,
                                  0xfe, 0xff, 0xff, 0xff, 'a',  'b'};
    EXPECT_EQ(memcmp(buffer, expected, sizeof expected), 0);

    NetReader r;
    net_reader_init(&r, buffer, w.length);
    EXPECT_EQ(net_read_u8(&r), 0x11);
    EXPECT_EQ(net_read_u16(&r), 0x2233);
    EXPECT_EQ(net_read_u32(&r), 0x44556677u);
    EXPECT_EQ(net_read_i32(&r), -2) << "u32 fields taken as signed ticks";
    int n = -1;
    const uint8_t *rest = net_read_rest(&r, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(memcmp(rest, "ab", 2), 0);
    EXPECT_EQ(net_reader_left(&r), 0);
    EXPECT_EQ(r.overread, 0);
    EXPECT_EQ(net_read_rest(&r, &n), nullptr) << "an empty text is no over-read";
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r.overread, 0);
}

// A packet layout read from datagrams cut at every length: each read stays inside the bytes
// given (the buffer is exactly that long, so the sanitizer sees any step past it), the flag tells
// the reads that did not fit, and it stays set.
TEST(NetPacket, ShortDatagramReadsAsMalformedNeverPastItsEnd)
{
    // type u8, slot u32, tick u32, count u16, 39 bytes of state: 50 bytes.
    std::vector<uint8_t> full(50);
    for (size_t i = 0; i < full.size(); i++)
        full[i] = (uint8_t)(i + 1);
    for (int len = 0; len <= (int)full.size(); len++) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[len > 0 ? len : 1]);
        memcpy(exact.get(), full.data(), (size_t)len);
        NetReader r;
        net_reader_init(&r, exact.get(), len);
        uint8_t type = net_read_u8(&r);
        uint32_t slot = net_read_u32(&r);
        uint32_t tick = net_read_u32(&r);
        uint16_t count = net_read_u16(&r);
        const uint8_t *state = net_read_bytes(&r, 39);
        EXPECT_EQ(r.overread, len < 50 ? 1 : 0) << len;
        EXPECT_EQ(state == nullptr, len < 50) << len;
        EXPECT_LE(r.pos, len);
        EXPECT_EQ(type, len >= 1 ? 1 : 0) << len;
        EXPECT_EQ(slot, len >= 5 ? 0x05040302u : 0u) << len;
        EXPECT_EQ(tick, len >= 9 ? 0x09080706u : 0u) << len;
        EXPECT_EQ(count, len >= 11 ? 0x0b0a : 0) << len;
        // Sticky: once a field did not fit, nothing more is read, not even a byte that is there.
        if (len > 0 && len < 50) {
            EXPECT_EQ(net_read_u8(&r), 0) << len;
            int n = -1;
            EXPECT_EQ(net_read_rest(&r, &n), nullptr);
            EXPECT_EQ(n, 0);
        }
    }
}

TEST(NetPacket, OddCountsAndEmptyInputs)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    NetReader r;
    net_reader_init(&r, bytes, 4);
    EXPECT_EQ(net_read_bytes(&r, -1), nullptr);
    EXPECT_EQ(r.overread, 1);
    net_reader_init(&r, bytes, 4);
    EXPECT_NE(net_read_bytes(&r, 0), nullptr);
    EXPECT_EQ(net_read_u32(&r), 0x04030201u);
    EXPECT_EQ(r.overread, 0);
    net_reader_init(&r, nullptr, 10);
    EXPECT_EQ(net_reader_left(&r), 0);
    EXPECT_EQ(net_read_u8(&r), 0);
    EXPECT_EQ(r.overread, 1);
    net_reader_init(&r, bytes, -3);
    EXPECT_EQ(net_reader_left(&r), 0);
}

TEST(NetPacket, WriterStopsAtTheFirstFieldThatDoesNotFit)
{
    uint8_t buffer[8];
    memset(buffer, 0xee, sizeof buffer);
    NetWriter w;
    net_writer_init(&w, buffer, 6);
    net_write_u32(&w, 0x01020304u);
    net_write_u32(&w, 0x05060708u); // two bytes of room left: not written
    net_write_u8(&w, 9);            // would fit, but the packet is already spoilt
    EXPECT_EQ(w.overflow, 1);
    EXPECT_EQ(w.length, 4);
    const uint8_t expected[8] = {4, 3, 2, 1, 0xee, 0xee, 0xee, 0xee};
    EXPECT_EQ(memcmp(buffer, expected, sizeof expected), 0);

    net_writer_init(&w, buffer, sizeof buffer);
    net_write_bytes(&w, nullptr, 0);
    EXPECT_EQ(w.overflow, 0);
    net_write_bytes(&w, nullptr, 3);
    EXPECT_EQ(w.overflow, 1);
    EXPECT_EQ(w.length, 0);
}

} // namespace
