// Shared by the file-system fuzz targets: a private base directory for the process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/vfs/vfs.h"

inline std::string &fuzz_home_root()
{
    static std::string root;
    return root;
}

inline void fuzz_home_remove()
{
    if (!fuzz_home_root().empty())
        std::system(("rm -rf '" + fuzz_home_root() + "'").c_str());
}

// The KQ_HOME folder of this process, made on first use and removed at exit (the user
// folder points at a folder that does not exist, so only KQ_HOME is scanned).
inline const std::string &fuzz_home()
{
    static std::string home = [] {
        char name[] = "/tmp/kestrun-fuzz-XXXXXX";
        if (!mkdtemp(name))
            abort();
        std::string dir = name;
        fuzz_home_root() = dir;
        atexit(fuzz_home_remove);
        setenv("KQ_HOME", (dir + "/kq").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/none").c_str(), 1);
        std::string kq = dir + "/kq/";
        vfs_make_parent_dirs(kq.c_str());
        return kq;
    }();
    return home;
}

inline bool fuzz_write(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}
