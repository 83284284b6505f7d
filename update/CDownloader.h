// Downloads one file over HTTP into a local file and tells its owner how it went through events.
// The body is kept in memory and written only once the whole response has arrived with status
// 200, through System::replaceFile (never through a link), so a failed download leaves the target
// as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Http.h"
#include "support/Core.h"
#include "update/UpdateTiming.h"

namespace vt::update {

// Failure numbers of the downloader's error texts, the ones its reports have always carried.
inline constexpr std::int32_t kErrPathFileAccess = 75;
inline constexpr std::int32_t kErrObjectNotSet = 91;
inline constexpr std::int32_t kErrBadUrl = 5;

inline constexpr const char* kInternetConnectionError = "Internet connection error";

struct DownloadLimits {
    int timeoutMs = kDownloadTimeoutMs;
    std::int64_t maxBodyBytes = kVersionFileMaxBytes;
};

struct CrackedPath {
    std::string folder;  // up to and including the last separator
    std::string baseName;
    std::string extension;  // from the last "." on, the dot included
    bool operator==(const CrackedPath&) const = default;
};

// Splits a target path; "/" and, for paths written on Windows, "\" both separate folders.
CrackedPath CrackPath(std::string_view path);

// The proxy to use, "http://" + host:port, from the desktop's settings; "" = direct connection.
std::string GetProxy(const platform::InternetSettings& settings);

// The canonical form of a URL, or nothing when it is not an absolute URL with a host. Unsafe
// characters of the path are escaped and its "." and ".." segments resolved; what follows "?" or
// "#" is left as it stands.
std::optional<std::string> CanonicalizeUrl(std::string_view url);
// The path of a canonical URL, escapes decoded, without its query and fragment ("/" at least).
std::string UrlPath(std::string_view canonicalUrl);

class CDownloader : public std::enable_shared_from_this<CDownloader> {
  public:
    // The object is shared so that an owner may let go of it inside one of its events.
    static std::shared_ptr<CDownloader> create(support::Core& core, DownloadLimits limits = {});
    ~CDownloader();
    CDownloader(const CDownloader&) = delete;
    CDownloader& operator=(const CDownloader&) = delete;

    // Events, in their order of declaration.
    std::function<void(const std::string& vsURL, const std::string& vsMessage, std::int32_t vnCode)>
        Error;
    std::function<void(const std::string& vsURL, const std::string& vsTarget)> Finished;
    std::function<void(const std::string& vsURL, const std::string& vsTarget,
                       std::int32_t vnContentLength)>
        Begin;
    std::function<void(const std::string& vsURL, const std::string& vsTarget,
                       std::int32_t vnContentLength, std::int32_t vnStepLength)>
        DataReceived;

    // vsTarget: a full path, a folder ending in a separator, a bare file name or "". An
    // asynchronous call returns once the request is sent; a synchronous one once Finished or
    // Error has been raised, letting events run meanwhile.
    void GetFile(const std::string& vsURL, const std::string& vsTarget, bool vbbAsynchronous);

    const std::string& URL() const { return url_; }
    const std::string& Target() const { return target_; }
    std::int32_t ContentLength() const { return contentLength_; }
    const std::string& psProxy() const { return psProxy_; }

  private:
    CDownloader(support::Core& core, DownloadLimits limits);
    std::string GetProxy();
    void AbortWithError();
    void fail(const std::string& procedure, std::int32_t number, const std::string& description,
              int step);

    void m_clsHttp_OnResponseStart(const platform::HttpResponseHead& head);
    void m_clsHttp_OnResponseDataAvailable(const std::string& bytes);
    void m_clsHttp_OnResponseFinished();
    void m_clsHttp_OnError(const std::string& reason);

    support::Core& core_;
    DownloadLimits limits_;
    std::string psProxy_;
    std::string proxyBypass_;
    std::string url_;
    std::string target_;
    std::int32_t contentLength_ = 0;
    int status_ = 0;
    std::string statusText_;
    std::optional<platform::Http::RequestId> m_clsHttp_;
    std::optional<std::string> stream_;
    std::string errorText_;
    bool done_ = false;  // Finished or Error has been raised for the current GetFile
};

}  // namespace vt::update
