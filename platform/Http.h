// HTTP downloads for the update check: one asynchronous GET at a time per caller, with the
// desktop's proxy, reported piece by piece on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vt::platform {

// The desktop's proxy settings, in the three values the downloader's proxy rule reads, plus the
// hosts that are reached without the proxy.
struct InternetSettings {
    std::string autoConfigUrl;                // address of a configuration script
    std::optional<std::int32_t> proxyEnable;  // 1 = manual proxy on; nothing = not set
    std::string proxyServer;                  // host:port, or entries such as http=host:port;...
    std::string proxyBypass;                  // comma-separated hosts and domains
};

struct HttpRequest {
    std::string url;
    std::string proxy;              // host:port of an HTTP proxy; empty = direct connection
    std::string bypass;             // hosts reached directly although a proxy is given ("*" = all)
    int timeoutMs = 0;              // for the whole transfer, from sending to the last byte
    std::int64_t maxBodyBytes = 0;  // a longer body (announced or received) fails the transfer
};

struct HttpResponseHead {
    int status = 0;
    std::string statusText;
    std::string contentLength;  // the header's text, "" when the response has none
};

// For one request: begin once the final response's head has arrived, data for each piece of its
// body, then finished; or error at any point, after which nothing more comes.
struct HttpHandlers {
    std::function<void(const HttpResponseHead&)> begin;
    std::function<void(const std::string& bytes)> data;
    std::function<void()> finished;
    std::function<void(const std::string& reason)> error;
};

class Http {
  public:
    using RequestId = std::uint64_t;
    virtual ~Http() = default;
    virtual InternetSettings internetSettings() = 0;
    // Sends the request and returns at once; no handler runs before get() has returned, not even
    // for a request that cannot be sent.
    virtual RequestId get(const HttpRequest& request, HttpHandlers handlers) = 0;
    // Drops a request; none of its handlers runs afterwards. Unknown or finished ids are ignored.
    virtual void abort(RequestId id) = 0;
};

}  // namespace vt::platform
