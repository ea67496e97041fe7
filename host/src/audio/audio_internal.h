// Private declarations of the audio area.
#ifndef KVO_AUDIO_INTERNAL_H
#define KVO_AUDIO_INTERNAL_H

#include "../internal.h"
#include "kvo/audio.h"

#endif
