// Test support: keeps the shared libraries loaded so far in memory until the process ends.
//
// When a window goes, SDL unloads the GL library it opened, and with it the GL driver that the
// GL library opened in turn (Mesa's software rasteriser under Xvfb). Memory such a driver still
// holds is then no longer reachable, and once the driver's code is gone LeakSanitizer cannot name
// the module that allocated it, so a suppression by library name cannot match it. Marked never to
// be unloaded, the libraries keep their state reachable, and any leak they do have is reported
// under their own names, which the suppressions file lists.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

// Marks every shared library now loaded as never to be unloaded; call it once the window and
// its GL context exist, so the driver is among them.
inline void test_keep_libraries_resident()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *data) -> int {
            if (info->dlpi_name && info->dlpi_name[0])
                static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    // Opening an already loaded library with RTLD_NODELETE sets the flag on it; the extra
    // reference is given back at once.
    for (const std::string &name : names) {
        if (void *handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(handle);
    }
}
