/* Everything an object source includes. */
#ifndef KVO_EXT_H
#define KVO_EXT_H

#include "kvo/object.h"
#include "kvo/sched.h"
#include "kvo/audio.h"
#include "kvo/files.h"
#include "kvo/graphics.h"
#include "kvo/ui.h"

#define calcoffset(x, y) ((long)offsetof(x, y))

#endif
