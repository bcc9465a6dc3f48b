// What the fuzz targets share: a scratch directory per process and the check
// that an export's answer and the last-error text agree.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mavok.h"

namespace mavok_fuzz {

// A directory of this process under the system's temporary directory,
// removed when the process ends normally.
inline const char* scratchDir() {
    // Never destroyed: the exit handler still needs the name.
    static const std::string* const dir = [] {
        auto* d = new std::string((std::filesystem::temp_directory_path() / "mavok-fuzz-XXXXXX").string());
        if (::mkdtemp(d->data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchDir(), ec);
        });
        return d;
    }();
    return dir->c_str();
}

// 0 with an empty last-error text, or 1 with a name.
inline void checkAnswer(int result, const char* what) {
    char name[128];
    const std::size_t len = mavokGetLastError(name, sizeof name);
    if ((result == 0 && len == 0) || (result == 1 && len != 0)) return;
    std::fprintf(stderr, "%s returned %d with last error \"%s\"\n", what, result, name);
    std::abort();
}

}  // namespace mavok_fuzz
