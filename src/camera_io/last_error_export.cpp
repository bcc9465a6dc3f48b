/*
 * C entry point that gives the caller copyLastError's copy of the last error text in dest.
 */
#include "mavok.h"

#include "api/last_error.h"

extern "C" MAVOK_API size_t mavokGetLastError(char* dest, size_t capacity) {
    return mavok::copyLastError(dest, capacity);
}
