// Reading a key of any language file, below and above the size that switches to the line scan.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "support/Cp1252.h"
#include "support/LangKey.h"

using namespace vt::support;

namespace {
bool validText(const std::string& s) {
    return fileTextToUtf8(s) == s || s.empty();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = vt::fuzz::fields(data, size, {"", "Strings", "0035"});
    const std::string& text = f[0];

    if (text.size() < kLangScanThreshold) {
        const std::string small = vt::fuzz::put("Français.lng", text);
        const std::string value = ReadLangKey(small, f[1], f[2]);
        VT_FUZZ_CHECK(charCount(value) <= kLangValueMaxChars);
        VT_FUZZ_CHECK(validText(value));
    }

    // The same lines padded with a comment to the size of a large file.
    std::string large = text;
    if (large.size() < kLangScanThreshold) {
        large += "\r\n;";
        large.resize(kLangScanThreshold, ' ');
    }
    const std::string value = ReadLangKey(vt::fuzz::put("English.lng", large), f[1], f[2]);
    VT_FUZZ_CHECK(validText(value));
    return 0;
}
