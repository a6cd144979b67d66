#include "RuntimeSignature.h"

#include <onnxruntime_c_api.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdint>
#include <cstdio>

namespace {

void appendWord(std::string &out, const char *name, uint32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, " %s=%08x", name, value);
    out += text;
}

}  // namespace

std::string runtimeSignature()
{
    std::string signature = std::string("onnxruntime ") + OrtGetApiBase()->GetVersionString();
#if defined(__x86_64__) || defined(__i386__)
    // Feature words only: leaf 1's EBX holds the core's own APIC id, and its EAX the model and
    // stepping, neither of which changes what the runtime can run.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        appendWord(signature, "1c", c);
        appendWord(signature, "1d", d);
        // With OSXSAVE the system says which vector registers it saves: without the upper
        // ones, the 512-bit instructions are there but may not be used.
        if (c & bit_OSXSAVE) {
            uint32_t xcr0 = 0, xcr0High = 0;
            __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
            appendWord(signature, "xcr0", xcr0);
        }
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        appendWord(signature, "7b", b);
        appendWord(signature, "7c", c);
        appendWord(signature, "7d", d);
        const unsigned subleaves = a;
        if (subleaves >= 1 && __get_cpuid_count(7, 1, &a, &b, &c, &d))
            appendWord(signature, "7.1a", a);
    }
#endif
    return signature;
}
