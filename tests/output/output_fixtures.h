// Shared pieces of the output tests: a fresh temporary output directory, a
// sink that keeps what it is given (or fails), and small images.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/nd_array.h"
#include "output/output_file.h"
#include "output/text_writer.h"

namespace mavok::test {

// A new directory under the system's temporary directory, opened as an
// output directory and removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mavok-output-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
        dir_.fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir_.present = dir_.fd >= 0;
    }
    ~TempDir() {
        if (dir_.fd >= 0) ::close(dir_.fd);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const OutputDir& dir() const { return dir_; }
    const std::string& path() const { return path_; }

    // Every entry of the directory, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string read(const std::string& name) const {
        std::ifstream in(path_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    bool exists(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

private:
    std::string path_;
    OutputDir dir_;
};

// Keeps every byte it is given; with fail set, refuses every write.
class CaptureSink final : public ByteSink {
public:
    explicit CaptureSink(Error fail = Error::None) : fail_(fail) {}
    Error write(std::span<const char> bytes) noexcept override {
        ++writes;
        if (fail_ != Error::None) return fail_;
        text.append(bytes.data(), bytes.size());
        return Error::None;
    }
    std::string text;
    int writes = 0;

private:
    Error fail_;
};

// A dense (channels, rows, cols) image over its own storage.
struct TestImage {
    std::vector<double> values;
    NdArray view;

    TestImage(std::uint64_t channels, std::uint64_t rows, std::uint64_t cols, std::vector<double> v = {})
        : values(std::move(v)) {
        values.resize(channels * rows * cols);
        const std::uint64_t shape[3] = {channels, rows, cols};
        ndSetShape(shape, view.ndim, view.shape, view.strides, view.len);
        view.data = values.data();
    }
    TestImage(const TestImage&) = delete;
};

inline std::uint32_t u32At(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

inline std::uint16_t u16At(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace mavok::test
