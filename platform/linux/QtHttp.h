// HTTP downloads with Qt Network on the user-interface thread. The proxy is the one the request
// names, or none at all: the system's own proxy configuration is never consulted behind the
// program's back. A redirect is followed only to the same host and port (or from http to https on
// the same host), never from https to http: the plain check's answer may come from anyone on the
// way, who must not send it to another machine, loopback or the local network included.
#pragma once

#include <QSslConfiguration>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Http.h"

class QObject;
class QUrl;

namespace vt::linuxos {

class QtHttp : public platform::Http {
  public:
    // https is checked against the system's certificate authorities.
    QtHttp();
    // The same against the authorities of tls (a test's own); the peer is always verified.
    explicit QtHttp(const QSslConfiguration& tls);
    ~QtHttp() override;
    QtHttp(const QtHttp&) = delete;
    QtHttp& operator=(const QtHttp&) = delete;

    // From the environment: http_proxy (else HTTP_PROXY) and no_proxy (else NO_PROXY).
    platform::InternetSettings internetSettings() override;
    RequestId get(const platform::HttpRequest& request, platform::HttpHandlers handlers) override;
    void abort(RequestId id) override;

  private:
    struct Transfer;
    Transfer* find(RequestId id);
    void onHead(RequestId id);
    void onData(RequestId id);
    void onFinished(RequestId id);
    void onRedirect(RequestId id, const QUrl& to);
    bool redirecting(Transfer& t);
    void fail(RequestId id, const std::string& reason);
    void drop(RequestId id);

    QSslConfiguration tls_;
    std::unique_ptr<QObject> root_;  // parent of every transfer's objects
    std::map<RequestId, std::unique_ptr<Transfer>> transfers_;
    RequestId next_ = 1;
};

// The desktop's proxy settings as a process environment gives them.
platform::InternetSettings internetSettingsFrom(
    const std::function<const char*(const char*)>& getenv);
// Whether a host is reached without the proxy under a no_proxy list: "*" for every host, or
// comma-separated names, each matching itself and its subdomains (a leading "." or "*." changes
// nothing); letter case and a port on an entry are ignored.
bool bypassesProxy(const std::string& host, const std::string& bypassList);
// Whether a transfer asked for `from` follows a redirect to `to` (see above).
bool redirectAllowed(const std::string& from, const std::string& to);

}  // namespace vt::linuxos
