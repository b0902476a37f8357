// Crosses: the GIF model includes the palette code built on it.
#include "gif/gif_image.h"
#include "palette/frame_import.h"
