// The desktop's proxy setting as the downloader takes it, and the URL and path rules beside it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "update/CDownloader.h"

using namespace vt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = fuzz::fields(data, size, {"", "", "", "http://tessavon.example.org/v.ini"});

    platform::InternetSettings s;
    s.proxyServer = f[0];
    s.proxyEnable = 1;
    s.autoConfigUrl = f[1];
    const std::string proxy = update::GetProxy(s);
    if (!proxy.empty()) {
        // The scheme alone is 7 characters, so a proxy that passes has at least one character
        // after it.
        VT_FUZZ_CHECK(proxy.size() > 7);
        std::string scheme = proxy.substr(0, 7);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        VT_FUZZ_CHECK(scheme == "http://");
        // A configuration script's URL must leave no proxy at all, even with the switch on and a
        // server filled in.
        VT_FUZZ_CHECK(f[1].empty());
    }
    // Only the switch changes here; the server text stays, so it must not be enough to give a
    // proxy.
    s.proxyEnable = 0;
    VT_FUZZ_CHECK(update::GetProxy(s).empty());

    const update::CrackedPath p = update::CrackPath(f[2]);
    // Cutting loses nothing: separators and the extension's dot must land in one of the three
    // parts.
    VT_FUZZ_CHECK(p.folder + p.baseName + p.extension == f[2]);

    if (const auto url = update::CanonicalizeUrl(f[3])) {
        VT_FUZZ_CHECK(update::UrlPath(*url).starts_with('/'));
    }
    return 0;
}
