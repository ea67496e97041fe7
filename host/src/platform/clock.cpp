// Tick delays on the host's virtual clock: a delay moves the clock on at once, as the blocked main thread would
// see it, so waits cost no time and stay countable.
#include <string>

#include "internal.h"
#include "kvo/host.h"
#include "kvo/platform.h"

unsigned long TickCount(void) { return kvo_host::clock_ticks(); }

void Delay(unsigned long n, unsigned long *final_ticks)
{
    unsigned long now = kvo_host::clock_wait_ticks(n);
    if (final_ticks)
        *final_ticks = now;
    host_transcript_write(("delay " + std::to_string(n) + " ticks").c_str());
}
