// The published version file: read like the downloaded one, then taken apart and compared.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "fuzz/FuzzInput.h"
#include "support/Cp1252.h"
#include "support/ErrorReport.h"
#include "support/IniFiles.h"
#include "support/ProfileFile.h"
#include "update/CUpdate.h"

using namespace vt;

namespace {
void check(const std::string& text) {
    try {
        const update::CUpdate u = update::VersionFromText(text);
        // Only digits make a version, so no part is negative.
        VT_FUZZ_CHECK(u.MajorOnLine() >= 0 && u.MajorOnLine() <= 9);
        VT_FUZZ_CHECK(u.MinorOnLine() >= 0 && u.MinorOnLine() <= 9);
        VT_FUZZ_CHECK(u.RevisionOnLine() >= 0);
        const auto online = std::tuple{u.MajorOnLine(), u.MinorOnLine(), u.RevisionOnLine()};
        const auto running = std::tuple{static_cast<std::int16_t>(support::kVersionMajor),
                                        static_cast<std::int16_t>(support::kVersionMinor),
                                        static_cast<std::int16_t>(support::kVersionRevision)};
        VT_FUZZ_CHECK(u.isNewer() == (online > running));
    } catch (const support::Failure& f) {
        VT_FUZZ_CHECK(f.number == update::kErrTypeMismatch || f.number == update::kErrOverflow);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string file = fuzz::put("version.ini", bytes);
    // As the version check reads it: one key, cut as every settings value is.
    const std::string v = support::cutChars(
        support::profileRead(file, "Dernière version", "v").value_or(""), support::kIniValueChars);
    check(v);
    check(bytes);
    return 0;
}
