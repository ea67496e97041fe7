/* print: prints a native view through the system's print operation. */
#ifndef KVO_PRINT_H
#define KVO_PRINT_H

#include "kvo/ext.h"
#include "kvo/ui.h"

KVO_C_BEGIN

/* Runs the print operation (with its print panel) for a view: 0 once it ran, whether or not the user
   printed; -1 without a view; the print service's failure code (PRINT_ERR_FAILED) when it could not print. */
long kvo_print(t_nativeview *view);

KVO_C_END

#endif
