// Crosses nothing: the window includes Qt and the conversion.
#include <QWidget>

#include "app/core/pipeline.h"
#include "png/png_object.h"
