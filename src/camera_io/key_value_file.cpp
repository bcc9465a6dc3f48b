/*
 * Reads and writes "key,value" text files. readKeyValueFile empties the map and hands it to
 * readInto, which pulls lines through a LineReader that allocates from the map's own memory
 * resource. If anything fails, the map is emptied again, so a partial read is never left behind.
 * Each accepted line goes through KeyValueMap::set, so a repeated key overwrites the earlier
 * value. KeyValueWriter writes the header in its constructor and then one line per call, leaving
 * any errors with the file writer.
 */
#include "camera_io/key_value_file.h"

#include <new>

#include "camera_io/number_text.h"

namespace mavok {
namespace {

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

// The header test covers only the first non-blank line. A later "key,value" line is read as key
// "key" with value "value".
Error readInto(const Directory& dir, std::string_view name, KeyValueMap& out) noexcept {
    LineReader reader(out.resource());
    MAVOK_TRY(reader.open(dir, name));
    bool header_possible = true;
    for (;;) {
        std::string_view line;
        bool more = false;
        MAVOK_TRY(reader.next(line, more));
        if (!more) return Error::None;
        line = trimBlanks(line);
        if (line.empty()) continue;
        if (header_possible) {
            header_possible = false;
            if (line == "key,value") continue;
        }
        const std::size_t comma = line.find(',');
        // A line such as "a,b,c" has a second comma and is rejected, not split at its first comma.
        if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos)
            return Error::InvalidCameraCsv;
        // An empty key or value is accepted: ",x" stores key "" with value "x".
        MAVOK_TRY(out.set(trimBlanks(line.substr(0, comma)), trimBlanks(line.substr(comma + 1))));
    }
}

}  // namespace

std::string_view trimBlanks(std::string_view s) noexcept {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

const std::pmr::string* KeyValueMap::find(std::string_view key) const noexcept {
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
}

Error KeyValueMap::set(std::string_view key, std::string_view value) noexcept {
    try {
        // The transparent Hash and equal_to<> let a string_view be looked up without building a
        // pmr::string. Only a new key pays for copying the key and value.
        const auto it = map_.find(key);
        if (it != map_.end()) {
            it->second.assign(value);
        } else {
            map_.emplace(std::pmr::string(key, map_.get_allocator()), std::pmr::string(value, map_.get_allocator()));
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return Error::None;
}

// Writing the header in the constructor puts it ahead of every entry the writer adds.
KeyValueWriter::KeyValueWriter(ReplacingFileWriter& file) noexcept : file_(file) { file_.write("key,value\n"); }

void KeyValueWriter::text(std::string_view key, std::string_view value) noexcept {
    file_.write(key);
    file_.write(",");
    file_.write(value);
    file_.write("\n");
}

void KeyValueWriter::real(std::string_view key, double value) noexcept {
    char buf[kRealTextCapacity];
    text(key, {buf, formatReal(value, buf)});
}

void KeyValueWriter::integer(std::string_view key, std::uint64_t value) noexcept {
    // Twenty characters fit 2^64 - 1, the widest uint64 value.
    char buf[20];
    text(key, {buf, formatUnsigned(value, buf)});
}

Error readKeyValueFile(const Directory& dir, std::string_view name, KeyValueMap& out) noexcept {
    out.clear();
    const Error e = readInto(dir, name, out);
    // Clearing on failure drops entries already set from earlier lines of the file.
    if (e != Error::None) out.clear();
    return e;
}

}  // namespace mavok
