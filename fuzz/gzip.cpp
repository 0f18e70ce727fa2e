// Fuzz target: arbitrary bytes as a ".gz" member of an archive, followed by another member
// that the gzip stream must never read into.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/vfs/stream.h"
#include "tests/support/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &home = test_data_tree();
    static const char NEXT[] = "the next member";
    std::string header =
        std::to_string(size) + " d.gz\n" + std::to_string(sizeof NEXT - 1) + " next\n-\n";
    std::vector<uint8_t> archive(header.begin(), header.end());
    archive.insert(archive.end(), data, data + size);
    archive.insert(archive.end(), NEXT, NEXT + sizeof NEXT - 1);
    if (!test_write_file(home + "g.vok", archive.data(), archive.size()))
        return 0;
    vfs_reset();
    VfsStream *s = stream_open("@d", "rb");
    if (s) {
        // alternate single bytes, short and long reads, so both output paths run
        std::vector<unsigned char> buf(3000);
        for (int round = 0; round < 100000; round++) {
            int n;
            if (round % 3 == 0)
                n = stream_getc(s) >= 0;
            else
                n = stream_read(s, buf.data(), round % 3 == 1 ? 100 : (int)buf.size());
            if (n <= 0)
                break;
        }
        if (s->gz_read > (int)size)
            abort();
        stream_close(s);
    }
    VfsStream *next = stream_open("@next", "rb");
    if (!next)
        abort();
    char text[64] = {0};
    if (stream_read(next, text, sizeof text) != (int)sizeof NEXT - 1 || std::string(text) != NEXT)
        abort();
    stream_close(next);
    return 0;
}
