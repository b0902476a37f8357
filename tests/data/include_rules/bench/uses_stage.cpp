// Crosses: a caller of the conversion includes a stage past the pipeline.
#include "app/core/pipeline.h"
#include "app/core/stages/level.h"
