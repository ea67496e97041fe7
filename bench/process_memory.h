// Reads this process's memory for the benchmarks that report bytes beside their time.
#pragma once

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
