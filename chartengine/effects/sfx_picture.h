// The picture layers of an effect (kinds 4 and 6): what the layer dispatch and the effect records need
// of the picture code, and the picture table that gives a loaded picture the 32-bit number an effect
// record can hold in hPict.
#pragma once

#include "chartengine/hbwsfx.h"

namespace hbw {

// Paints a picture layer into the rectangle (logical units), confined by the clip region; answers 1 when
// the picture was drawn, 0 when the placeholder was drawn instead. Defined by the picture code.
int16_t DrawSFXPicture(DrawEnvironment *e, SFXLayer *layer, const Rect *r, void *region, SFXDrawState *state);

// The picture table. A loaded picture (DIB memory, a metafile ...) is kept under a number that is never
// handed out twice, with the procedure that releases it; 0 is no picture.
using SFXPictureRelease = void (*)(void *picture);
uint32_t SFXPictureKeep(void *picture, SFXPictureRelease release);
// The picture kept under the number, or null for 0, a released or an unknown number.
void *SFXPictureFind(uint32_t id);
// Releases the picture kept under the number (nothing for an unknown one).
void SFXPictureDrop(uint32_t id);

// The bytes of an effect record as stored (a presets file, a graph file): a loaded picture is this
// process's own, so its number is not kept.
void sfxStoredImage(const SFXHandle &h, SFXHandle &out);
// A stored record made fit to draw: no picture number is taken as loaded (it named a picture of the
// process that wrote it, or nothing) and every picture name ends within its field.
void sfxReadImage(const uint8_t *from, SFXHandle &h);

}  // namespace hbw
