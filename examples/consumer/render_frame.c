/* A user's first program in C11: one frame (one_frame.h). */
#include "one_frame.h"

#if defined(EXPECT_VERSION_MAJOR)
_Static_assert(MAVOK_VERSION_MAJOR == EXPECT_VERSION_MAJOR && MAVOK_VERSION_MINOR == EXPECT_VERSION_MINOR &&
                   MAVOK_VERSION_PATCH == EXPECT_VERSION_PATCH,
               "the header's version is the package's");
#endif

int main(void) { return renderOneFrame("C"); }
