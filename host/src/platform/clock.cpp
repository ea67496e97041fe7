// The virtual clock of tick delays: a delay advances it at once, so waits cost no time and stay countable.
#include <atomic>
#include <string>

#include "kvo/host.h"
#include "kvo/platform.h"

namespace {

std::atomic<unsigned long> ticks{0};

} // namespace

unsigned long TickCount(void) { return ticks.load(); }

void Delay(unsigned long n, unsigned long *final_ticks)
{
    unsigned long now = ticks.fetch_add(n) + n;
    if (final_ticks)
        *final_ticks = now;
    host_transcript_write(("delay " + std::to_string(n) + " ticks").c_str());
}
