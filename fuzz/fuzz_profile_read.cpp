// Reading any file as a profile file: no crash, and every key the file lists can be read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "support/Cp1252.h"
#include "support/ProfileFile.h"

using namespace vt::support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f =
        vt::fuzz::fields(data, size, {"", "Paramètres des applications", "Application1"});
    const std::string file = vt::fuzz::put("VPN Tessavon.ini", f[0]);

    const std::optional<std::string> value = profileRead(file, f[1], f[2]);
    if (value) VT_FUZZ_CHECK(fileTextToUtf8(utf8ToFileText(*value)) == *value);
    for (const std::string& key : profileKeys(file, f[1])) {
        VT_FUZZ_CHECK(profileRead(file, f[1], key).has_value());
    }
    return 0;
}
