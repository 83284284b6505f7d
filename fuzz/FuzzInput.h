// What the fuzz targets share: an input cut into its fields, and a private folder for the files
// they write.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vt::fuzz {

// The input's fields, separated by NUL bytes. A file of the program is a valid input on its own:
// its text is the first field and the later ones take the defaults given.
inline std::vector<std::string> fields(const std::uint8_t* data, std::size_t size,
                                       std::initializer_list<const char*> defaults) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (out.size() < defaults.size()) {
        const std::size_t nul = all.find('\0', pos);
        if (nul == std::string_view::npos) {
            out.emplace_back(all.substr(pos));
            break;
        }
        out.emplace_back(all.substr(pos, nul - pos));
        pos = nul + 1;
    }
    for (auto it = defaults.begin() + static_cast<std::ptrdiff_t>(out.size()); it != defaults.end();
         ++it)
        out.emplace_back(*it);
    return out;
}

// One folder per fuzzing process, under TMPDIR, which scripts/fuzz.sh points into the build folder
// and empties after the run: libFuzzer ends without running exit handlers.
inline const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("vt-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline std::string put(const std::string& name, std::string_view bytes) {
    const std::string path = (folder() / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A broken rule stops the run with the input that broke it, as a crash would.
#define VT_FUZZ_CHECK(cond)                                                               \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

}  // namespace vt::fuzz
