// Crosses one line: the command line includes the window.
#include "app/ui/png_form.h"
