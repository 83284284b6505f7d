// The conversions between the program's UTF-8 and the bytes of its files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "support/Cp1252.h"

using namespace vt::support;

namespace {
bool isValidUtf8(std::string_view s) {
    return s.empty() || isMultiByteUtf8(s) || std::all_of(s.begin(), s.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x80;
           });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Every byte of a Windows-1252 file survives the way through UTF-8.
    const std::string fromAnsi = cp1252ToUtf8(bytes);
    VT_FUZZ_CHECK(isValidUtf8(fromAnsi));
    VT_FUZZ_CHECK(utf8ToCp1252(fromAnsi) == bytes);
    VT_FUZZ_CHECK(charCount(fromAnsi) == bytes.size());

    // Whatever a file holds reads as valid text, and that text is stored so that it reads back as
    // itself.
    const std::string read = fileTextToUtf8(bytes);
    VT_FUZZ_CHECK(isValidUtf8(read));
    VT_FUZZ_CHECK(fileTextToUtf8(utf8ToFileText(read)) == read);
    // A value of a Windows-1252 file is written back with the very same bytes.
    if (!isMultiByteUtf8(bytes)) VT_FUZZ_CHECK(utf8ToFileText(read) == bytes);

    // The input taken as UTF-8, broken sequences included.
    const std::string asStored = utf8ToFileText(bytes);
    VT_FUZZ_CHECK(asStored.size() <= bytes.size());
    VT_FUZZ_CHECK(charCount(fileTextToUtf8(asStored)) == charCount(bytes));
    const std::size_t chars = charCount(bytes);
    const std::size_t n = size ? data[0] % (chars + 2) : 0;
    const std::string cut = cutChars(bytes, n);
    VT_FUZZ_CHECK(bytes.starts_with(cut));
    VT_FUZZ_CHECK(charCount(cut) == std::min(n, chars));

    // Names compare as the same name whatever their case, in both orders.
    const std::size_t half = size / 2;
    const std::string_view a(bytes.data(), half);
    const std::string_view b(bytes.data() + half, size - half);
    VT_FUZZ_CHECK(equalsNoCase(a, a));
    VT_FUZZ_CHECK(equalsNoCase(a, b) == equalsNoCase(b, a));
    return 0;
}
