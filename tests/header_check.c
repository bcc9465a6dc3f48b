/* mavok.h compiles as plain C and its records keep their sizes there too. */
#include "mavok.h"

_Static_assert(sizeof(MeshInput) == 960, "MeshInput");
_Static_assert(sizeof(CameraInput) == 568, "CameraInput");
_Static_assert(sizeof(RenderOptionsInput) == 152, "RenderOptionsInput");
_Static_assert(sizeof(OutputBufferDesc) == 48, "OutputBufferDesc");
_Static_assert(sizeof(OutputDims) == 40, "OutputDims");
