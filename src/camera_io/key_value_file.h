// "key,value" text files (camera files and stereo-pair files) read into a
// map from key text to value text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>

#include "camera_io/file_io.h"
#include "core/error.h"

namespace mavok {

// The blanks trimmed from lines, keys and values: spaces, tabs and carriage
// returns.
std::string_view trimBlanks(std::string_view s) noexcept;

// One entry per distinct key, keys compared byte for byte; the map owns
// copies of keys and values, taken from its memory resource.
class KeyValueMap {
public:
    explicit KeyValueMap(std::pmr::memory_resource& r) : map_(&r) {}

    // The value of a key, or nullptr when the key is absent.
    const std::pmr::string* find(std::string_view key) const noexcept;

    // Adds the entry or replaces the key's value. Errors: OutOfMemory.
    Error set(std::string_view key, std::string_view value) noexcept;

    std::size_t size() const noexcept { return map_.size(); }
    std::pmr::memory_resource& resource() const noexcept { return *map_.get_allocator().resource(); }
    void clear() noexcept { map_.clear(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::pmr::unordered_map<std::pmr::string, std::pmr::string, Hash, std::equal_to<>> map_;
};

// Reads the file `name` of the directory into `out` (emptied first). Lines
// are trimmed and blank ones skipped; a first line "key,value" is the header;
// every other line holds exactly one comma between key and value, both
// trimmed; a later line replaces an earlier value of the same key.
// Errors: the open's (FileNotFound, ...), ReadFailed, StreamTooLong,
// InvalidCameraCsv (no comma or more than one), OutOfMemory. On failure `out`
// is left empty.
Error readKeyValueFile(const Directory& dir, std::string_view name, KeyValueMap& out) noexcept;

// Writes "key,value" lines into a file: the header "key,value" first, then
// one key, one comma and one value per line, each ending in a line feed.
// Errors stay with the file writer and come out of its finish().
class KeyValueWriter {
public:
    explicit KeyValueWriter(ReplacingFileWriter& file) noexcept;

    void text(std::string_view key, std::string_view value) noexcept;
    // Twelve decimals, as formatReal writes them.
    void real(std::string_view key, double value) noexcept;
    void integer(std::string_view key, std::uint64_t value) noexcept;

private:
    ReplacingFileWriter& file_;
};

}  // namespace mavok
