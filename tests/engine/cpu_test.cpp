// Tests of the processor feature flags: MMX detection and the start-up messages.
#include <gtest/gtest.h>

#include "engine/core/cpu.h"
#include "tests/support/child_log.h"

namespace {

#if defined(__x86_64__)
// Every x86-64 processor has MMX, and detection only ever sets the flag.
TEST(Cpu, DetectsMmxOnX86_64)
{
    g_cpu_mmx = 0;
    cpu_detect_mmx();
    EXPECT_EQ(g_cpu_mmx, 1);
    cpu_detect_mmx();
    EXPECT_EQ(g_cpu_mmx, 1);
}

TEST(Cpu, StartUpKeepsOrIgnoresMmx)
{
    std::string kept = run_in_child_with_log("kept", [] {
        g_cpu_mmx = 0;
        cpu_init_mmx(0);
        if (g_cpu_mmx != 1)
            exit(2);
    });
    EXPECT_EQ(kept.find("MMX"), std::string::npos) << kept;
    std::string ignored = run_in_child_with_log("ignored", [] {
        g_cpu_mmx = 0;
        cpu_init_mmx(1);
        if (g_cpu_mmx != 0)
            exit(2);
    });
    EXPECT_NE(strip_log_prefixes(ignored).find("\nIgnoring MMX\n"), std::string::npos) << ignored;
    EXPECT_EQ(ignored.find("does not have MMX"), std::string::npos) << ignored;
}
#endif

} // namespace
