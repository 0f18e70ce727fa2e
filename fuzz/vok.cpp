// Fuzz target: ".vok" archive headers through the index build, then every member read back.
#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/vfs/stream.h"
#include "tests/support/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &home = test_data_tree();
    std::string archive = home + "fuzz.vok";
    if (!test_write_file(archive, data, size))
        return 0;
    vfs_reset();
    vfs_build_index();
    std::vector<unsigned char> buf(512);
    for (int i = 0; const FileIndexEntry *e = vfs_index_entry(i); i++) {
        if (e->priority < 2)
            continue; // the archive itself
        // every member lies inside the archive
        if (e->offset < 0 || e->size < 0 || (long long)e->offset + e->size > (long long)size)
            abort();
        VfsStream *s = stream_open((std::string("@") + e->name).c_str(), "rb");
        if (!s)
            continue;
        long long total = 0;
        for (int n; (n = stream_read(s, buf.data(), (int)buf.size())) > 0;)
            total += n;
        // a plain member opened through the index stops at its size (the name may also be
        // a file of the folder, or listed twice; then another copy is what opened)
        const FileIndexEntry *found = vfs_index_entry(vfs_index_find(e->name));
        bool from_index =
            found && found->priority >= 2 && access((home + e->name).c_str(), F_OK) != 0;
        if (from_index && !s->gzip && !s->scram && s->base == found->offset && total > found->size)
            abort();
        stream_close(s);
    }
    const char *const *names = vfs_list_files();
    for (; *names; names++)
        if (vfs_index_find(*names) < 0)
            abort(); // every listed name is found again
    return 0;
}
