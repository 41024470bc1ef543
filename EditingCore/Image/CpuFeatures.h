#pragma once

namespace ovelmere::editing {

// True when the processor runs AVX2 instructions: the loops that gather from tables take their
// eight-lane form then, and their scalar form otherwise.
inline bool hasAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
#else
    return false;
#endif
}

}  // namespace ovelmere::editing
