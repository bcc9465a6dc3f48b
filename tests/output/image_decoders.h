// Small decoders of the three pixel formats, written from the formats'
// public descriptions (not from the writers), to read back what the writers
// produce the way an ordinary image viewer would.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mavok::test {

// The decoders return this common result, samples as plain integers plus an error text, so tests
// compare pixels without knowing the file format.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;  // samples per pixel
    std::uint32_t max = 0;       // the largest representable sample
    std::vector<std::uint32_t> samples;  // top row first, pixels left to right, channels interleaved (R G B)
    std::string error;                   // empty when the file was read

    std::uint32_t at(std::uint32_t x, std::uint32_t y, std::uint32_t c = 0) const {
        // Sample c at (x, y) sits at (y * width + x) * channels + c; with width 6 and three
        // channels, (1, 2) channel 0 is (2 * 6 + 1) * 3 = 39.
        return samples[(static_cast<std::size_t>(y) * width + x) * channels + c];
    }
};

namespace detail {

// Reads an unsigned little-endian integer of the given number of bytes, walking from the last byte
// down so the first byte ends lowest: bytes 0x01 0x02 read as 0x0201 = 513. The caller must keep
// every byte read inside the string.
inline std::uint64_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Big-endian counterpart, where the first byte ends highest: 0x01 0x02 reads as 0x0102 = 258.
inline std::uint64_t be(const std::string& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace detail

// Plain PPM ("P3"): whitespace-separated decimal tokens, '#' comments.
inline DecodedImage decodePpm(const std::string& bytes) {
    DecodedImage img;
    std::string text;
    // A '#' and the rest of its line are dropped, but the newline is kept, so the tokens on either
    // side of a comment stay apart.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '#') {
            while (i < bytes.size() && bytes[i] != '\n') ++i;
        }
        if (i < bytes.size()) text += bytes[i];
    }
    std::istringstream in(text);
    std::string magic;
    in >> magic;
    if (magic != "P3") {
        img.error = "not P3";
        return img;
    }
    // Values of -1 fail the range checks if extraction does not overwrite them.
    long long w = -1, h = -1, maxval = -1;
    in >> w >> h >> maxval;
    // maxval must lie in 1 to 65535.
    if (!in || w < 0 || h < 0 || maxval <= 0 || maxval > 65535) {
        img.error = "bad header";
        return img;
    }
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(h);
    img.channels = 3;
    img.max = static_cast<std::uint32_t>(maxval);
    // Exactly width * height * 3 samples must follow, each within 0 to maxval.
    for (std::size_t i = 0; i < static_cast<std::size_t>(w * h * 3); ++i) {
        long long v = -1;
        if (!(in >> v) || v < 0 || v > maxval) {
            img.error = "bad sample";
            return img;
        }
        img.samples.push_back(static_cast<std::uint32_t>(v));
    }
    std::string rest;
    // Any token left after the samples makes the file an error.
    if (in >> rest) img.error = "trailing data";
    return img;
}

// Windows bitmap with a 40-byte info header, uncompressed 24 or 48 bits
// per pixel (B G R), rows padded to 4 bytes, bottom-up for a positive height.
inline DecodedImage decodeBmp(const std::string& b) {
    using detail::le;
    DecodedImage img;
    // 54 bytes is the 14-byte file header plus the 40-byte info header.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        img.error = "not BM";
        return img;
    }
    // Fields follow the BMP layout: offset 2 file size, 10 pixel data offset, 14 info header size,
    // 18 width, 22 height, 26 planes, 28 bits per pixel, 30 compression, 34 image size.
    if (le(b, 2, 4) != b.size()) {
        img.error = "file size field";
        return img;
    }
    const std::uint64_t data_at = le(b, 10, 4);
    // Only the 40-byte header, a single plane and no compression are accepted.
    if (le(b, 14, 4) != 40 || le(b, 26, 2) != 1 || le(b, 30, 4) != 0) {
        img.error = "unsupported header";
        return img;
    }
    const auto w = static_cast<std::int32_t>(le(b, 18, 4));
    const auto h = static_cast<std::int32_t>(le(b, 22, 4));
    const std::uint64_t bpp = le(b, 28, 2);
    if (w < 0 || (bpp != 24 && bpp != 48)) {
        img.error = "unsupported size or depth";
        return img;
    }
    const std::uint64_t comp = bpp / 24;  // bytes per component
    const std::uint64_t height = h < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(h)) : h;
    // Rows are padded to 4 bytes: a width of 3 at 24 bits needs 9 bytes, and (72 + 31) / 32 * 4 =
    // 12.
    const std::uint64_t stride = (static_cast<std::uint64_t>(w) * bpp + 31) / 32 * 4;
    if (data_at + stride * height > b.size()) {
        img.error = "pixel data past the end";
        return img;
    }
    // The image-size field may be 0; otherwise it must equal stride times height.
    if (le(b, 34, 4) != 0 && le(b, 34, 4) != stride * height) {
        img.error = "image size field";
        return img;
    }
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(height);
    img.channels = 3;
    img.max = comp == 2 ? 65535 : 255;
    img.samples.resize(static_cast<std::size_t>(w) * height * 3);
    for (std::uint64_t row = 0; row < height; ++row) {
        // A positive height stores the bottom row first, so file row 0 becomes image row height -
        // 1; a negative height is stored top-down.
        const std::uint64_t y = h > 0 ? height - 1 - row : row;
        for (std::uint64_t x = 0; x < static_cast<std::uint64_t>(w); ++x) {
            const std::size_t at = data_at + row * stride + x * 3 * comp;
            for (int k = 0; k < 3; ++k) {  // B, G, R in the file
                const auto v = static_cast<std::uint32_t>(le(b, at + static_cast<std::size_t>(k) * comp, static_cast<int>(comp)));
                // The file's B G R order is reversed into R G B by writing component k to channel
                // 2 - k.
                img.samples[(y * static_cast<std::uint64_t>(w) + x) * 3 + static_cast<std::uint64_t>(2 - k)] = v;
            }
        }
    }
    return img;
}

// Baseline TIFF, either byte order: the first image file directory, one
// grey sample per pixel of 8 or 16 bits, no compression, any number of strips.
inline DecodedImage decodeTiff(const std::string& b) {
    DecodedImage img;
    // A TIFF starts with II for little-endian or MM for big-endian, then 42, then the offset of
    // the first image file directory.
    if (b.size() < 8 || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) {
        img.error = "no byte order mark";
        return img;
    }
    const bool little = b[0] == 'I';
    auto rd = [&](std::size_t at, int n) { return little ? detail::le(b, at, n) : detail::be(b, at, n); };
    if (rd(2, 2) != 42) {
        img.error = "not 42";
        return img;
    }
    const std::uint64_t ifd = rd(4, 4);
    if (ifd + 2 > b.size()) {
        img.error = "IFD past the end";
        return img;
    }
    const std::uint64_t n = rd(ifd, 2);
    // Each entry is 12 bytes after a 2-byte count, and a 4-byte next-directory offset follows the
    // entries.
    if (ifd + 2 + n * 12 + 4 > b.size()) {
        img.error = "IFD entries past the end";
        return img;
    }
    std::map<std::uint16_t, std::vector<std::uint64_t>> tags;
    std::uint64_t last_tag = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::size_t e = ifd + 2 + i * 12;
        const auto tag = static_cast<std::uint16_t>(rd(e, 2));
        // Tags must strictly ascend, as TIFF requires.
        if (i != 0 && tag <= last_tag) {
            img.error = "tags out of order";
            return img;
        }
        last_tag = tag;
        const std::uint64_t type = rd(e + 2, 2);
        const std::uint64_t count = rd(e + 4, 4);
        // Only SHORT (type 3) and LONG (type 4) values are collected; entries of other types are
        // skipped.
        const int size = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (size == 0) continue;  // types this reader does not need
        // Values of at most 4 bytes sit inside the entry; larger ones lie at the offset stored
        // there.
        const std::size_t at = count * size <= 4 ? e + 8 : rd(e + 8, 4);
        if (at + count * size > b.size()) {
            img.error = "tag values past the end";
            return img;
        }
        for (std::uint64_t k = 0; k < count; ++k) tags[tag].push_back(rd(at + k * size, size));
    }
    auto one = [&](std::uint16_t tag, std::uint64_t fallback) {
        const auto it = tags.find(tag);
        return it == tags.end() || it->second.empty() ? fallback : it->second[0];
    };
    // Tags 256, 257 and 258 give width, length and bits per sample. Compression (259) must be 1,
    // samples per pixel (277) must be 1, and photometric (262) must be 0 or 1; its fallback of 9
    // rejects a file without that tag.
    const std::uint64_t w = one(256, 0), h = one(257, 0), bits = one(258, 1);
    if (one(259, 1) != 1 || one(277, 1) != 1 || (bits != 8 && bits != 16) || one(262, 9) > 1) {
        img.error = "unsupported image";
        return img;
    }
    // Rows per strip defaults to the full height, one strip; strip offsets (273) and byte counts
    // (279) must pair up.
    const std::uint64_t rows_per_strip = one(278, h);
    const auto& offsets = tags[273];
    const auto& counts = tags[279];
    if (offsets.empty() || offsets.size() != counts.size()) {
        img.error = "strips";
        return img;
    }
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(h);
    img.channels = 1;
    img.max = bits == 16 ? 65535 : 255;
    const std::uint64_t bytes = bits / 8;
    for (std::size_t s = 0; s < offsets.size(); ++s) {
        // The last strip may be shorter: a height of 5 with 2 rows per strip gives strips of 2, 2
        // and 1 rows.
        const std::uint64_t rows = std::min<std::uint64_t>(rows_per_strip, h - s * rows_per_strip);
        if (counts[s] < rows * w * bytes || offsets[s] + counts[s] > b.size()) {
            img.error = "strip past the end";
            return img;
        }
        for (std::uint64_t i = 0; i < rows * w; ++i) {
            const std::uint64_t v = rd(offsets[s] + i * bytes, static_cast<int>(bytes));
            // Photometric 0 means white is zero, so such samples are inverted against the maximum
            // to read black as zero.
            img.samples.push_back(static_cast<std::uint32_t>(one(262, 1) == 0 ? img.max - v : v));
        }
    }
    // The strips together must supply exactly width * height samples.
    if (img.samples.size() != w * h) img.error = "sample count";
    return img;
}

}  // namespace mavok::test
