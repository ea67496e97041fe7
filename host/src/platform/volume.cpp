// The system output volume: an in-memory device (the machines we run on have no mixer to drive). Values are
// clamped to 0..1 as a device does, and every set is recorded.
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "kvo/host.h"
#include "kvo/platform.h"

namespace {

// The volume starts at 1; `sets` holds one entry, {asked, resulting}, per outputvolume_set.
struct Device {
    std::mutex lock;
    float volume = 1;
    std::vector<t_host_volume_set> sets;
};

Device &device()
{
    static Device *d = new Device;
    return *d;
}

std::string volume_text(float v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%g", (double)v);
    return buf;
}

// 1.5 gives 1 and -0.2 gives 0; NaN fails both comparisons and comes back unchanged, so callers
// test for NaN first.
float clamped(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

} // namespace

float outputvolume_get(void)
{
    std::lock_guard<std::mutex> g(device().lock);
    return device().volume;
}

void outputvolume_set(float volume)
{
    Device &d = device();
    std::string line = "volume set " + volume_text(volume);
    {
        std::lock_guard<std::mutex> g(d.lock);
        // NaN is refused and leaves the volume as it was, yet is still recorded with that volume.
        // A set of 1.5 writes "volume set 1.5 -> 1" and records {1.5, 1}.
        if (std::isnan(volume))
            line += " -> refused";
        else if (clamped(volume) != volume)
            line += " -> " + volume_text(clamped(volume));
        if (!std::isnan(volume))
            d.volume = clamped(volume);
        d.sets.push_back(t_host_volume_set{volume, d.volume});
    }
    host_transcript_write(line.c_str());
}

// Sets the device directly, with no record or transcript line; NaN is ignored.
void host_volume_set(float volume)
{
    if (std::isnan(volume))
        return;
    std::lock_guard<std::mutex> g(device().lock);
    device().volume = clamped(volume);
}

long host_volume_sets(void)
{
    std::lock_guard<std::mutex> g(device().lock);
    return (long)device().sets.size();
}

t_host_volume_set host_volume_get_set(long index)
{
    std::lock_guard<std::mutex> g(device().lock);
    const std::vector<t_host_volume_set> &s = device().sets;
    // An index out of range gives {0, 0}.
    return index >= 0 && index < (long)s.size() ? s[(size_t)index] : t_host_volume_set{0, 0};
}

void host_volume_clear(void)
{
    std::lock_guard<std::mutex> g(device().lock);
    device().sets.clear();
}
