// Reads this process's memory for the benchmarks that report bytes beside their time.
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// Bytes of this process's memory: resident now, or the high-water mark ("VmRSS:" or "VmHWM:").
inline double process_memory(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, strlen(key), key) == 0)
            return std::atof(line.c_str() + strlen(key)) * 1024;
    return 0;
}

// Hands what was freed before back to the system and starts the high-water mark again from here, so that a peak
// read after shows the growth of what comes between; answers the bytes resident now.
inline double memory_mark()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return process_memory("VmRSS:");
}
