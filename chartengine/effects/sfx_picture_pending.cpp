// Until the picture code is linked in, a picture layer paints nothing and answers 0 (not drawn). The
// picture code's own definition replaces this one at link time.
#include "sfx_picture.h"

namespace hbw {

__attribute__((weak)) int16_t DrawSFXPicture(DrawEnvironment *, SFXLayer *, const Rect *, void *, SFXDrawState *) {
    return 0;
}

}  // namespace hbw
