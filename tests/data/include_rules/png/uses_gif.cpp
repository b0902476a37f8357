// Crosses: one codec includes another.
#include "gif/gif_image.h"
#include "platform/bitmap.h"
