// Crosses: a codec includes the application.
#include "app/core/pipeline.h"
#include "gif/gif_image.h"
