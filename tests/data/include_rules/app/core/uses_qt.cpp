// Crosses: the conversion includes Qt.
#include <QImage>

#include "png/png_object.h"
