// Fuzz target: arbitrary text read with the patterns the program's loaders use, in turn, until
// the input ends.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/vfs/scan.h"
#include "tests/support/temp_folder.h"

static void scan_with(VfsStream *s, int which)
{
    char word[1024], hash[2], three[4];
    float f[5];
    double d;
    long double ld;
    int i[3];
    short h;
    long l;
    long long ll;
    switch (which) {
    case 0:
        stream_scanf(s, " [ %f %f %f ] %f %f ", &f[0], &f[1], &f[2], &f[3], &f[4]);
        break;
    case 1:
        if (stream_scanf(s, " \"%1023[^\"]\"", word) != 1)
            stream_scanf(s, "%1023s", word);
        break;
    case 2:
        stream_scanf(s, " %1[#]%*[^\n]", hash);
        break;
    case 3:
        stream_scanf(s, "%15s", word);
        break;
    case 4:
        stream_scanf(s, "%d %1023s", &i[0], word);
        break;
    case 5:
        stream_scanf(s, "%i%n %x %o", &i[0], &i[1], &i[2], &i[0]);
        break;
    case 6:
        stream_scanf(s, "%hd %ld %lld %hn", &h, &l, &ll, &h);
        break;
    case 7:
        stream_scanf(s, "%lf %Lf %3c", &d, &ld, three);
        break;
    case 8:
        stream_scanf(s, "%*[a-z]%d%%", &i[0]);
        break;
    case 9:
        stream_scanf(s, "[%80[^]]] %f", word, &f[0]);
        break;
    case 10:
        stream_skip_comments(s);
        break;
    default:
        stream_read_int(s);
        break;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = test_data_tree() + "scan.txt";
    if (!test_write_file(path, data, size))
        return 0;
    VfsStream *s = stream_open(path.c_str(), "rb");
    if (!s)
        return 0;
    // The first byte picks where in the pattern cycle to start.
    int start = size ? data[0] : 0;
    for (int round = 0; round < 4096 && stream_peekc(s) >= 0; round++) {
        int before = s->pos;
        scan_with(s, (start + round) % 12);
        // A pattern that consumed nothing: step over one byte so the walk always ends.
        if (s->pos == before && stream_getc(s) < 0)
            break;
    }
    stream_close(s);
    return 0;
}
