// Netpbm images: PBM, PGM and PPM, binary (P4, P5, P6) and plain (P1, P2,
// P3), and PAM (P7), 1 to 16 bits a sample. Our own reader: the format is a
// short text header over plain samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/source_probe.h"

namespace clarovex {

class TStream;

// Reads the first image of the bytes into `bitmap`: grey images (PBM, PGM,
// a PAM of depth 1) as pf8bit with a grey colour table, the others as
// pf24bit; alpha (a PAM of depth 2 or 4) drawn onto white as a PNG's is.
// Samples of maxval 255 are kept, of maxval 65535 reduced to their high byte
// (as 16-bit PNG samples are), of any other maxval scaled to 0..255 with
// rounding. Raises EInvalidGraphic "PNM image is not valid: <reason>" for a
// damaged or cut file and, before anything is allocated, for more pixels
// than the pixel limit or than the bytes can hold.
void ReadPnm(const uint8_t* data, size_t size, TBitmap& bitmap);
// The same over what is left of a stream.
void ReadPnm(TStream& stream, TBitmap& bitmap);

// The size the header of the first image states, read as ReadPnm reads it
// (the same refusals of a damaged or cut header), the raster not looked at.
// `data` need hold no more than the header.
TSourceProbe ProbePnm(const uint8_t* data, size_t size);

// True when the bytes start like a Netpbm file ("P1" to "P7" and a blank).
bool LooksLikePnm(const uint8_t* head, size_t size);

}  // namespace clarovex
