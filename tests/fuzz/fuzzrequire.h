#pragma once

// A failed check stops the run at once: libFuzzer reports the crash with the input that caused it.
inline void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}
