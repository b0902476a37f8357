// Crosses: the platform includes a codec.
#include "platform/colors.h"
#include "png/png_object.h"
