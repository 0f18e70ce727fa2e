// Benchmark support: the hidden window with an OpenGL compatibility context that the tests use,
// one for the whole run.
#pragma once

#include "tests/support/gl_context.h"

// True once the shared context is current with the capability layer initialised (made on the
// first call), false when there is no display or no window can be made.
inline bool bench_gl_context()
{
    return test_gl_context() == 1;
}
