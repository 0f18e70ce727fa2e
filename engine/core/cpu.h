// Processor features the program looks for at start-up: MMX, which selects the 16-bit lane
// form of the pixel spans of the in-memory ground compositor (engine/image/span.h).
#pragma once

// 1 when the MMX form of the pixel spans is to be used, else 0 (the plain form).
extern int g_cpu_mmx;

// Sets g_cpu_mmx to 1 when the processor reports MMX (cpuid leaf 1, bit 23 of EDX); it never
// clears it. On processors without cpuid (not x86) the flag is left alone.
void cpu_detect_mmx(void);

// Start-up: detects MMX and logs "This CPU does not have MMX!\n" when it is missing; with
// ignore_mmx (the --nommx option) clears the flag again, logging "Ignoring MMX\n" when it was set.
void cpu_init_mmx(int ignore_mmx);
