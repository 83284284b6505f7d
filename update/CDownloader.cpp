/*
 * Downloads one URL into memory over HTTP and writes the target file only once the body is
 * complete. The free functions clean up the URL, split the target path and pick the proxy; GetFile
 * uses them to build a request, whose events then drive the begin, data, finished and error
 * methods. These share the status, the buffer and the done flag, which a synchronous GetFile polls
 * while pumping the event loop. Failures found here pass through AbortWithError, which clears the
 * transfer before raising Error. The object must be owned by a shared_ptr, because GetFile calls
 * shared_from_this.
 */
#include "update/CDownloader.h"

#include <cctype>
#include <filesystem>
#include <limits>
#include <vector>

#include "support/ErrorReport.h"

namespace vt::update {

namespace fs = std::filesystem;

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The -1 for a non-digit is what isEscape tests, so percentDecode can combine two digits without
// checking them again.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isEscape(std::string_view s, std::size_t i) {
    return i + 2 < s.size() && s[i] == '%' && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0;
}

// Covers controls, space, DEL and non-ASCII bytes besides the listed marks. '%' is absent because
// its treatment depends on what follows it; escapePath decides that.
bool unsafeInUrl(unsigned char c) {
    return c <= 0x20 || c >= 0x7F ||
           std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string escapePath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // Existing escapes survive and a stray '%' is encoded: "a%20b c%" becomes "a%20b%20c%25".
        // Only the '%' of an escape is copied here; its two digits pass as ordinary characters on
        // the next turns.
        if (isEscape(path, i) || (!unsafeInUrl(c) && c != '%')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Resolves "." and ".." with a stack of segments: "/a/./b/../c" gives "/a/c". The kept views point
// into the argument, so its text must outlive the call.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string_view> kept;
    bool trailingSlash = path.empty() || path.back() == '/';
    std::size_t pos = 1;  // the path starts with "/"
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view seg = path.substr(pos, end - pos);
        const bool last = end == path.size();
        if (seg == ".") {
            if (last) trailingSlash = true;
        } else if (seg == "..") {
            // A ".." at the root has nothing to pop and is dropped, so "/../x" gives "/x".
            if (!kept.empty()) kept.pop_back();
            // A final dot segment names a folder, hence the slash: "/a/b/.." gives "/a/".
            if (last) trailingSlash = true;
        } else if (!(seg.empty() && last)) {
            // Empty segments inside the path are kept, so "/a//b" stays as it is; only the empty
            // one after a final slash is skipped, since trailingSlash already records it.
            kept.push_back(seg);
        }
        pos = end + 1;
    }
    std::string out;
    for (auto seg : kept) {
        out += '/';
        out += seg;
    }
    if (out.empty() || trailingSlash) out += '/';
    return out;
}

// The part of a URL between "://" and its path, query or fragment.
std::size_t authorityEnd(std::string_view url, std::size_t start) {
    std::size_t end = url.find_first_of("/?#", start);
    return end == std::string_view::npos ? url.size() : end;
}

std::string percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isEscape(s, i)) {
            // One pass only: "%2541" yields "%41", not "A". The result can hold any byte,
            // including a slash or a NUL, which callers must expect.
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Returns 0 for a length that is missing, malformed or too large, so 0 means unknown as well as
// empty.
std::int32_t parseContentLength(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return 0;
    std::size_t e = text.find_last_not_of(" \t");
    std::int64_t v = 0;
    for (std::size_t i = b; i <= e; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
        // Checking after each digit also keeps the 64-bit value from overflowing on a long run of
        // digits; "2147483648" is one too many and gives 0.
        if (v > std::numeric_limits<std::int32_t>::max()) return 0;
    }
    return static_cast<std::int32_t>(v);
}

// The proxy as the transfer takes it: host:port, without the scheme the rule puts in front.
std::string proxyHostPort(const std::string& psProxy) {
    std::string v = psProxy;
    if (startsWithNoCase(v, "http://")) v.erase(0, 7);
    if (auto slash = v.find('/'); slash != std::string::npos) v.resize(slash);
    return v;
}

bool endsInSeparator(const std::string& folder) {
    return !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
}

}  // namespace

// The folder keeps its final separator and the extension its dot, so joining the three parts
// restores the path. The dot is sought after the last separator only: "/tmp/v1.2/setup.tar.gz"
// gives "/tmp/v1.2/", "setup.tar" and ".gz".
CrackedPath CrackPath(std::string_view path) {
    CrackedPath r;
    std::string_view rest = path;
    if (auto sep = path.find_last_of("/\\"); sep != std::string_view::npos) {
        r.folder = path.substr(0, sep + 1);
        rest = path.substr(sep + 1);
    }
    if (auto dot = rest.rfind('.'); dot != std::string_view::npos) {
        r.extension = rest.substr(dot);
        r.baseName = rest.substr(0, dot);
    } else {
        r.baseName = rest;
    }
    return r;
}

std::string GetProxy(const platform::InternetSettings& settings) {
    // Configuration scripts are not run; such a desktop reaches the server directly.
    if (!settings.autoConfigUrl.empty()) return "";
    // An absent setting counts as disabled.
    if (settings.proxyEnable.value_or(0) != 1) return "";
    std::string v = settings.proxyServer;
    if (v.empty()) return "";
    if (auto at = v.find("http="); at != std::string::npos) {
        v.erase(0, at + 5);
        if (auto semi = v.find(';'); semi != std::string::npos) v.resize(semi);
    } else if (v.find('=') != std::string::npos) {
        return "";  // per-protocol entries, none of them for http
    }
    if (v.empty()) return "";
    if (!startsWithNoCase(v, "http://")) v = "http://" + v;
    // A scheme with no host names no proxy; the transfer would go direct anyway.
    if (proxyHostPort(v).empty()) return "";
    return v;
}

// Returns nullopt unless the text has a valid scheme, "://" and a non-empty authority. The scheme
// is lowercased and the path escaped and resolved, while authority, query and fragment are copied
// unchanged.
std::optional<std::string> CanonicalizeUrl(std::string_view url) {
    const char* blanks = " \t\r\n";
    auto b = url.find_first_not_of(blanks);
    if (b == std::string_view::npos) return std::nullopt;
    url = url.substr(b, url.find_last_not_of(blanks) - b + 1);

    std::size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos || url.substr(colon, 3) != "://")
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        // The first character must be a letter; digits, '+', '-' and '.' are accepted only after
        // it.
        if (!(std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'))))
            return std::nullopt;
        out += static_cast<char>(std::tolower(c));
    }
    out += "://";
    const std::size_t hostStart = colon + 3;
    const std::size_t hostEnd = authorityEnd(url, hostStart);
    std::string_view authority = url.substr(hostStart, hostEnd - hostStart);
    if (authority.empty()) return std::nullopt;
    for (char c : authority)
        if (unsafeInUrl(static_cast<unsigned char>(c))) return std::nullopt;
    out += authority;

    std::size_t pathEnd = url.find_first_of("?#", hostEnd);
    if (pathEnd == std::string_view::npos) pathEnd = url.size();
    std::string path = escapePath(url.substr(hostEnd, pathEnd - hostEnd));
    if (path.empty()) path = "/";
    out += removeDotSegments(path);
    out += url.substr(pathEnd);
    return out;
}

std::string UrlPath(std::string_view canonicalUrl) {
    std::size_t scheme = canonicalUrl.find("://");
    if (scheme == std::string_view::npos) return "/";
    std::size_t start = authorityEnd(canonicalUrl, scheme + 3);
    std::size_t end = canonicalUrl.find_first_of("?#", start);
    if (end == std::string_view::npos) end = canonicalUrl.size();
    std::string path = percentDecode(canonicalUrl.substr(start, end - start));
    return path.empty() ? "/" : path;
}

std::shared_ptr<CDownloader> CDownloader::create(support::Core& core, DownloadLimits limits) {
    return std::shared_ptr<CDownloader>(new CDownloader(core, limits));
}

CDownloader::CDownloader(support::Core& core, DownloadLimits limits)
    : core_(core), limits_(limits) {
    // The proxy is read once here; GetFile reuses it without asking the system again.
    psProxy_ = GetProxy();
}

CDownloader::~CDownloader() {
    // Ends a transfer still running. Its handlers hold only weak pointers, so a late event finds
    // no object to call.
    if (m_clsHttp_) core_.platform.http.abort(*m_clsHttp_);
}

std::string CDownloader::GetProxy() {
    try {
        const platform::InternetSettings settings = core_.platform.http.internetSettings();
        proxyBypass_ = settings.proxyBypass;
        // The qualification is needed: inside the class, the plain name finds this member rather
        // than the free function.
        return update::GetProxy(settings);
    } catch (const support::Failure& f) {
        errorText_ = "Error " + std::to_string(f.number) + " (" + f.what() +
                     ") line (none) in GetProxy of CDownloader";
    } catch (const std::exception& e) {
        errorText_ = "Error " + std::to_string(support::kErrInvalidCall) + " (" + e.what() +
                     ") line (none) in GetProxy of CDownloader";
    }
    // Nothing is connected to the events while the object is being made.
    if (Error) Error(url_, errorText_, 0);
    // An unreadable configuration is not fatal: the empty proxy makes transfers go direct.
    return "";
}

void CDownloader::fail(const std::string& procedure, std::int32_t number,
                       const std::string& description, int step) {
    errorText_ = "Error " + std::to_string(number) + " (" + description + ") line " +
                 (step ? std::to_string(step) : std::string("(none)")) + " in " + procedure +
                 " of CDownloader";
    AbortWithError();
}

void CDownloader::AbortWithError() {
    if (m_clsHttp_) {
        core_.platform.http.abort(*m_clsHttp_);
        m_clsHttp_.reset();
    }
    stream_.reset();
    done_ = true;
    // State is settled before the call, and handler and strings are copies, because the handler
    // may replace Error or start another GetFile, which rewrites url_. The code 0 marks a failure
    // without an HTTP status.
    auto handler = Error;
    const std::string url = url_, message = errorText_;
    if (handler) handler(url, message, 0);
}

void CDownloader::GetFile(const std::string& vsURL, const std::string& vsTarget,
                          bool vbbAsynchronous) {
    auto self = shared_from_this();  // an event raised from here may release the owner's hold
    // A new call cancels the transfer in progress without raising an event for it.
    if (m_clsHttp_) {
        core_.platform.http.abort(*m_clsHttp_);
        m_clsHttp_.reset();
    }
    stream_.reset();
    status_ = 0;
    done_ = false;

    auto canonical = CanonicalizeUrl(vsURL);
    if (!canonical) {
        // Returning without any event would leave the caller waiting for ever.
        url_.clear();
        fail("GetFile", kErrBadUrl, "Invalid URL", 10);
        return;
    }
    int step = 20;
    try {
        url_ = *canonical;
        step = 30;
        const std::string urlPath = UrlPath(url_);
        step = 40;
        CrackedPath parts = CrackPath(vsTarget);
        if (parts.folder.empty()) parts.folder = fs::current_path().string();
        if (!endsInSeparator(parts.folder)) parts.folder += '/';
        if (parts.baseName.empty()) {
            parts.extension.clear();
            // The path is already decoded, so an escaped slash separates too: "/a%2Fb.exe" gives
            // "b.exe". UrlPath's result holds a slash here, so rfind finds one.
            parts.baseName = urlPath.substr(urlPath.rfind('/') + 1);
            if (parts.baseName.find('\0') != std::string::npos)
                throw support::Failure(kErrBadUrl, "Invalid file name in the URL");
        }
        step = 50;
        target_ = parts.folder + parts.baseName + parts.extension;
        contentLength_ = 0;
        step = 60;
        // Nothing is created or emptied before the body is whole: the target is only replaced.
        if (!core_.platform.system.folderExists(parts.folder))
            throw support::Failure(kErrPathFileAccess, "Path/File access error");
        step = 70;
        stream_.emplace();
        step = 80;
        platform::HttpRequest request;
        request.url = url_;
        if (!psProxy_.empty()) {
            request.proxy = proxyHostPort(psProxy_);
            request.bypass = proxyBypass_;
        }
        request.timeoutMs = limits_.timeoutMs;
        request.maxBodyBytes = limits_.maxBodyBytes;
        step = 90;
        // Strong pointers would let a pending transfer keep its downloader alive. Each handler's
        // lock holds the object just for the length of one event.
        std::weak_ptr<CDownloader> weak = weak_from_this();
        platform::HttpHandlers handlers;
        handlers.begin = [weak](const platform::HttpResponseHead& head) {
            if (auto me = weak.lock()) me->m_clsHttp_OnResponseStart(head);
        };
        handlers.data = [weak](const std::string& bytes) {
            if (auto me = weak.lock()) me->m_clsHttp_OnResponseDataAvailable(bytes);
        };
        handlers.finished = [weak] {
            if (auto me = weak.lock()) me->m_clsHttp_OnResponseFinished();
        };
        handlers.error = [weak](const std::string& reason) {
            if (auto me = weak.lock()) me->m_clsHttp_OnError(reason);
        };
        m_clsHttp_ = core_.platform.http.get(request, std::move(handlers));
    } catch (const support::Failure& f) {
        fail("GetFile", f.number, f.what(), step);
        return;
    } catch (const fs::filesystem_error& e) {
        fail("GetFile", kErrPathFileAccess, e.what(), step);
        return;
    } catch (const std::exception& e) {
        fail("GetFile", support::kErrInvalidCall, e.what(), step);
        return;
    }
    if (vbbAsynchronous) return;
    // The transfer ends itself within its time-out; the margin only covers the last report.
    const int limit = limits_.timeoutMs + 2 * kSynchronousWaitSliceMs;
    // Counts requested slices, not clock time: with a time-out of ten slices the limit is twelve,
    // and the loop waits at most thirteen times. Events run inside the wait and set done_.
    for (int waited = 0; !done_ && waited <= limit; waited += kSynchronousWaitSliceMs)
        core_.platform.loop.waitWithEvents(kSynchronousWaitSliceMs);
    if (!done_) {
        errorText_ = kInternetConnectionError;
        AbortWithError();
    }
}

void CDownloader::m_clsHttp_OnResponseStart(const platform::HttpResponseHead& head) {
    status_ = head.status;
    statusText_ = head.statusText;
    contentLength_ = parseContentLength(head.contentLength);
    auto handler = Begin;
    // Other statuses raise no Begin; their body is ignored and the outcome is reported once the
    // response finishes.
    if (status_ == 200 && handler) handler(url_, target_, contentLength_);
}

void CDownloader::m_clsHttp_OnResponseDataAvailable(const std::string& bytes) {
    if (status_ != 200 || !stream_) return;
    stream_->append(bytes);
    auto handler = DataReceived;
    // Passes the size of this piece, not a running total; a listener showing progress must add the
    // pieces up.
    if (handler) handler(url_, target_, contentLength_, static_cast<std::int32_t>(bytes.size()));
}

void CDownloader::m_clsHttp_OnResponseFinished() {
    // Cleared first, so neither fail below nor a handler starting a new download aborts a transfer
    // that has already ended.
    m_clsHttp_.reset();
    if (status_ == 200 && stream_) {
        if (!core_.platform.system.replaceFile(target_, *stream_)) {
            // A body that could not be written is no finished download.
            stream_.reset();
            fail("m_clsHttp_OnResponseFinished", kErrPathFileAccess, "Path/File access error", 0);
            return;
        }
    }
    stream_.reset();
    done_ = true;
    const std::string url = url_, target = target_, statusText = statusText_;
    if (status_ == 200) {
        auto handler = Finished;
        if (handler) handler(url, target);
    } else {
        auto handler = Error;
        // An HTTP refusal carries its own status, so a 404 reaches the listener as 404 with the
        // server's status text.
        if (handler) handler(url, statusText, status_);
    }
}

void CDownloader::m_clsHttp_OnError(const std::string&) {
    // The platform's own reason stays out of what the user is shown.
    m_clsHttp_.reset();
    errorText_ = kInternetConnectionError;
    // With the request already released, this skips the abort and only clears the buffer, sets
    // done_ and raises Error.
    AbortWithError();
}

}  // namespace vt::update
