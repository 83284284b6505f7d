#include "platform/linux/QtHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vt::linuxos {

namespace {

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so each byte goes in as unsigned
    // char.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // A character other than blank and tab exists here, so the second search cannot fail: in "
    // a.b" plus a tab, b is 1, the last is 3 and the length 3.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The request's proxy for every address, except the hosts of its bypass list.
class FixedProxy : public QNetworkProxyFactory {
  public:
    FixedProxy(QNetworkProxy proxy, std::string bypass)
        : proxy_(std::move(proxy)), bypass_(std::move(bypass)) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        // A request without a proxy arrives here as NoProxy and goes direct, its bypass list not
        // looked at.
        if (proxy_.type() == QNetworkProxy::NoProxy ||
            bypassesProxy(query.peerHostName().toStdString(), bypass_))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {proxy_};
    }

  private:
    QNetworkProxy proxy_;
    std::string bypass_;
};

// The handlers run from Qt's signal dispatch, which an exception must not cross.
template <class F>
void deliver(const F& fn) noexcept {
    // A throwing handler loses the rest of its own call; the transfer carries on as if it had
    // returned.
    try {
        fn();
    } catch (...) {
    }
}

// Relies on Qt numbering its content errors and its server errors as two blocks: a 404
// (ContentNotFoundError) falls inside, a refused connection outside both.
bool isHttpAnswer(QNetworkReply::NetworkError e) {
    // Qt reports 4xx and 5xx answers as errors; for the caller they are responses like any other.
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

}  // namespace

struct QtHttp::Transfer {
    QObject* context = nullptr;  // receives the reply's signals; a child of root_
    std::string url;             // as asked, before any redirect
    // Turns null when the reply is destroyed, and stays null for a request refused before sending,
    // hence the null checks in the slots.
    QPointer<QNetworkReply> reply;
    platform::HttpHandlers handlers;
    std::int64_t received = 0;
    // Limit for received, in bytes; zero or less means no limit.
    std::int64_t maxBody = 0;
    // Set once the final answer's head is accepted: begin is then not delivered twice, and body
    // bytes belong to the answer rather than to a redirect.
    bool begun = false;
};

platform::InternetSettings internetSettingsFrom(
    const std::function<const char*(const char*)>& getenv) {
    auto read = [&](const char* first, const char* second) {
        const char* v = getenv(first);
        // A variable set to nothing counts as unset, so the upper-case name still gets its turn.
        if (!v || !*v) v = getenv(second);
        return std::string(v ? v : "");
    };
    platform::InternetSettings s;
    s.proxyServer = read("http_proxy", "HTTP_PROXY");
    if (!s.proxyServer.empty()) s.proxyEnable = 1;
    s.proxyBypass = read("no_proxy", "NO_PROXY");
    return s;
}

bool bypassesProxy(const std::string& host, const std::string& bypassList) {
    std::string h = lower(host);
    // An IPv6 host loses its brackets, "[::1]" becoming "::1", the form the entries are brought to
    // below.
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h.empty()) return false;
    std::size_t pos = 0;
    // The last entry has no comma after it: for "a.com,b.com" (11 characters) pos goes 0, 6, 12
    // and the loop ends. An empty list gives one empty entry, which is skipped.
    while (pos <= bypassList.size()) {
        std::size_t end = bypassList.find(',', pos);
        if (end == std::string::npos) end = bypassList.size();
        std::string entry = lower(trim(bypassList.substr(pos, end - pos)));
        pos = end + 1;
        if (entry == "*") return true;
        if (entry.rfind("*.", 0) == 0) entry.erase(0, 2);
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (!entry.empty() && entry.front() == '[') {
            auto close = entry.find(']');
            // "[::1]:8080" is cut to "::1"; an entry whose bracket is never closed becomes empty
            // and matches nothing.
            entry = close == std::string::npos ? std::string() : entry.substr(1, close - 1);
        } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
            // Exactly one colon means name and port. A bare IPv6 address has more of them and must
            // stay whole.
            entry.resize(entry.find(':'));
        }
        if (entry.empty()) continue;
        if (h == entry) return true;
        // The character before the suffix must be a dot: with the entry example.com, a.example.com
        // matches (index 1 is the dot), badexample.com does not (index 2 is a "d").
        if (h.size() > entry.size() &&
            h.compare(h.size() - entry.size(), entry.size(), entry) == 0 &&
            h[h.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

QtHttp::QtHttp() : QtHttp(QSslConfiguration::defaultConfiguration()) {}

QtHttp::QtHttp(const QSslConfiguration& tls) : tls_(tls), root_(std::make_unique<QObject>()) {
    // A certificate that does not check ends the transfer: nothing here ever lets one pass.
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
}

QtHttp::~QtHttp() {
    // Signals are cut before anything is destroyed, so a reply going down cannot call back into
    // this object. Transfers still running end without a word to their handlers.
    for (auto& [id, t] : transfers_)
        if (t->reply) QObject::disconnect(t->reply, nullptr, t->context, nullptr);
    transfers_.clear();
    root_.reset();  // the transfers' managers and replies with it
}

platform::InternetSettings QtHttp::internetSettings() {
    return internetSettingsFrom([](const char* name) { return std::getenv(name); });
}

QtHttp::Transfer* QtHttp::find(RequestId id) {
    auto it = transfers_.find(id);
    return it == transfers_.end() ? nullptr : it->second.get();
}

// The entry leaves the map and the signals are cut before the reply is aborted, because abort()
// can emit finished at once. An unknown id is ignored, so dropping twice does no harm.
void QtHttp::drop(RequestId id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers_.erase(it);
    if (t->reply) {
        QObject::disconnect(t->reply, nullptr, t->context, nullptr);
        if (t->reply->isRunning()) t->reply->abort();
    }
    // A signal of this transfer may be on the stack: the objects go once it has returned.
    t->context->deleteLater();
}

// Calls none of the request's handlers, and does nothing for an id that has already finished or
// failed.
void QtHttp::abort(RequestId id) {
    drop(id);
}

void QtHttp::fail(RequestId id, const std::string& reason) {
    Transfer* t = find(id);
    if (!t) return;
    // Copied because drop() destroys the transfer that holds it. It is called last, when the id is
    // already gone, so the handler may start a new request.
    auto handler = t->handlers.error;
    drop(id);
    if (handler) deliver([&] { handler(reason); });
}

platform::Http::RequestId QtHttp::get(const platform::HttpRequest& request,
                                      platform::HttpHandlers handlers) {
    const RequestId id = next_++;
    auto owned = std::make_unique<Transfer>();
    Transfer& t = *owned;
    t.handlers = std::move(handlers);
    t.maxBody = request.maxBodyBytes;
    t.url = request.url;
    t.context = new QObject(root_.get());
    transfers_[id] = std::move(owned);

    bool usable = true;
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (!request.proxy.empty()) {
        const QUrl p(QString::fromStdString("http://" + request.proxy), QUrl::StrictMode);
        if (!p.isValid() || p.host().isEmpty() || !p.path().isEmpty() || p.hasQuery())
            usable = false;
        else
            proxy = QNetworkProxy(QNetworkProxy::HttpProxy, p.host(),
                                  static_cast<quint16>(p.port(80)), p.userName(), p.password());
    }
    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) usable = false;
    if (!usable) {
        QTimer::singleShot(0, t.context, [this, id] { fail(id, "Invalid address or proxy"); });
        return id;
    }

    auto* manager = new QNetworkAccessManager(t.context);
    manager->setProxyFactory(new FixedProxy(proxy, request.bypass));
    QNetworkRequest req(url);
    req.setSslConfiguration(tls_);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::UserVerifiedRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    t.reply = manager->get(req);
    QObject::connect(t.reply, &QNetworkReply::metaDataChanged, t.context,
                     [this, id] { onHead(id); });
    QObject::connect(t.reply, &QNetworkReply::readyRead, t.context, [this, id] { onData(id); });
    QObject::connect(t.reply, &QNetworkReply::finished, t.context, [this, id] { onFinished(id); });
    QObject::connect(t.reply, &QNetworkReply::redirected, t.context,
                     [this, id](const QUrl& to) { onRedirect(id, to); });
    if (request.timeoutMs > 0) {
        auto* deadline = new QTimer(t.context);
        deadline->setSingleShot(true);
        deadline->setTimerType(Qt::PreciseTimer);
        QObject::connect(deadline, &QTimer::timeout, t.context,
                         [this, id] { fail(id, "Operation timed out"); });
        deadline->start(request.timeoutMs);
    }
    return id;
}

void QtHttp::onRedirect(RequestId id, const QUrl& to) {
    Transfer* t = find(id);
    if (!t || !t->reply) return;
    // Each hop is compared with the address first asked for, not with the hop before it.
    if (!redirectAllowed(t->url, to.toString(QUrl::FullyEncoded).toStdString()))
        return fail(id, "Redirect to another host");
    // Raising this signal on the reply is how Qt is told to go on to the new address.
    emit t->reply->redirectAllowed();
}

bool redirectAllowed(const std::string& from, const std::string& to) {
    const QUrl a(QString::fromStdString(from)), b(QString::fromStdString(to));
    if (!a.isValid() || !b.isValid() || a.host().isEmpty()) return false;
    const QString sa = a.scheme().toLower(), sb = b.scheme().toLower();
    if ((sb != "http" && sb != "https") || (sa == "https" && sb == "http")) return false;
    if (a.host().compare(b.host(), Qt::CaseInsensitive) != 0) return false;
    const int pa = a.port(sa == "https" ? 443 : 80), pb = b.port(sb == "https" ? 443 : 80);
    // The same server, or the same host moving the check to https on its own port.
    return pa == pb || (sa == "http" && sb == "https" && pb == 443);
}

bool QtHttp::redirecting(Transfer& t) {
    const int status = t.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 3xx without Location, such as 304, is a final answer and goes to the handlers.
    return status >= 300 && status < 400 && t.reply->hasRawHeader("Location");
}

// Can run several times for one transfer: for the head of a redirect, for the final one, and from
// onData when that has not been taken yet.
void QtHttp::onHead(RequestId id) {
    Transfer* t = find(id);
    if (!t || t->begun || !t->reply) return;
    const QVariant status = t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || redirecting(*t)) return;
    t->begun = true;
    platform::HttpResponseHead head;
    head.status = status.toInt();
    head.statusText =
        t->reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    if (t->reply->hasRawHeader("Content-Length"))
        head.contentLength = t->reply->rawHeader("Content-Length").toStdString();
    bool numeric = false;
    const qlonglong announced =
        QByteArray::fromStdString(head.contentLength).trimmed().toLongLong(&numeric);
    // Refuses early, before begin is delivered. A missing or unreadable length passes here, and
    // onData counts the real bytes.
    if (numeric && t->maxBody > 0 && announced > t->maxBody) return fail(id, "Response too large");
    auto handler = t->handlers.begin;
    if (handler) deliver([&] { handler(head); });
}

void QtHttp::onData(RequestId id) {
    Transfer* t = find(id);
    if (!t || !t->reply) return;
    if (!t->begun) {
        onHead(id);
        // onHead may have dropped the transfer, through the size limit or a begin handler that
        // aborts.
        t = find(id);
        if (!t) return;
        if (!t->begun) {
            t->reply->readAll();  // the body of a redirect on the way
            return;
        }
    }
    const QByteArray bytes = t->reply->readAll();
    if (bytes.isEmpty()) return;
    t->received += bytes.size();
    // The chunk that crosses the limit is not delivered: with a limit of 1000, 900 bytes and then
    // 200 more fail after the handler has seen 900.
    if (t->maxBody > 0 && t->received > t->maxBody) return fail(id, "Response too large");
    auto handler = t->handlers.data;
    if (handler) deliver([&] { handler(bytes.toStdString()); });
}

void QtHttp::onFinished(RequestId id) {
    Transfer* t = find(id);
    if (!t || !t->reply) return;
    const auto error = t->reply->error();
    // A 404 thus ends as a finished answer, while a connection lost in the middle of a 200 is
    // still an error, its code being outside isHttpAnswer's blocks.
    const bool answered =
        t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !redirecting(*t);
    if (error != QNetworkReply::NoError && !(answered && isHttpAnswer(error)))
        return fail(id, t->reply->errorString().toStdString());
    if (!answered) return fail(id, "No response");
    onData(id);  // the head, when no body came, and whatever is still unread
    // The begin or data handler may have aborted, and then finished must not follow.
    t = find(id);
    if (!t) return;
    auto handler = t->handlers.finished;
    drop(id);
    if (handler) deliver([&] { handler(); });
}

}  // namespace vt::linuxos
