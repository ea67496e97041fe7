/* print: the system's print operation for a native view. */
#include "kvo.print.h"

long kvo_print(t_nativeview *view)
{
    if (!view)
        return -1;
    /* A user who cancels the panel has not met a failure; a print service that could not print has, and the
       caller is told so it can say "unable to print". */
    return print_operation_run(view);
}
