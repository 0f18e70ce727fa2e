// Test fixture for drawing tests: the test window of GlWindowTest with the GL driver kept
// loaded for the rest of the run.
//
// Mesa unloads its driver when the last window closes; what the driver leaked before that is
// then reported from an unknown module and no suppression can name it. Keeping the driver
// loaded lets the leak reports point into it, where the suppressions file covers them.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "tests/support/gl_window.h"

inline int gl_draw_pin_driver(struct dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_name && strstr(info->dlpi_name, "_dri.so"))
        dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

class GlDrawTest : public GlWindowTest {
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        dl_iterate_phdr(gl_draw_pin_driver, nullptr);
    }
};
