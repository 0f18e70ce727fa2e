// Processor feature detection: MMX through cpuid.
#include "engine/core/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "platform/torv_log.h"

// Nonzero means MMX is present and not ignored; detection only ever sets it, so on other
// architectures it keeps its initial zero.
int g_cpu_mmx;

void cpu_detect_mmx(void)
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 if leaf 1 is unsupported, leaving the flag untouched.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_MMX))
        g_cpu_mmx = 1;
#endif
}

void cpu_init_mmx(int ignore_mmx)
{
    cpu_detect_mmx();
    if (!g_cpu_mmx)
        torv_log("This CPU does not have MMX!\n");
    // The override must follow detection, which would set the flag again.
    if (ignore_mmx) {
        if (g_cpu_mmx)
            torv_log("Ignoring MMX\n");
        g_cpu_mmx = 0;
    }
}
