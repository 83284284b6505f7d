// The downloader on Qt Network, against servers the test itself runs on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

#include "platform/linux/QtHttp.h"
#include "support/IniFiles.h"
#include "tests/harness/SimWorld.h"
#include "update/CDownloader.h"

using namespace vt;
using namespace vt::update;

namespace {

// Lets Qt deliver network events until done() or ms have passed.
bool pumpUntil(const std::function<bool()>& done, int ms) {
    // This is real time, unlike the virtual clock of the simulated loop, because Qt's sockets and
    // timers run on it.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop loop;
        // Each round lasts about 10 ms even if no event arrives, so done() and the time limit are
        // checked again regularly and a silent server cannot block the test.
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asked once more so that an outcome arriving in the last round still counts.
    return done();
}

// One HTTP server on loopback. Each connection's request head is recorded, then the script
// decides what the server does with the socket.
class TestServer {
  public:
    using Script = std::function<void(QTcpSocket&, const QByteArray& head)>;
    explicit TestServer(Script script) : script_(std::move(script)) {
        // Port 0 lets the system pick a free port, so several servers can run side by side. The
        // number is known only after this call, through port().
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                sockets_.emplace_back(s);
                // A request head can arrive in several pieces, so each connection collects its
                // bytes here until the blank line that ends the head. The handler holds the buffer
                // and keeps it alive between the signals.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    if (buffer->contains("\r\n\r\n")) return;  // one request per connection
                    buffer->append(s->readAll());
                    if (!buffer->contains("\r\n\r\n")) return;
                    // Recorded before the script runs, so a request counts even when the script
                    // never answers it.
                    heads.push_back(*buffer);
                    script_(*s, *buffer);
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    std::vector<QByteArray> heads;

  private:
    QTcpServer server_;
    Script script_;
    // Must stay declared after server_. Qt makes the accepted sockets children of the server;
    // since members are destroyed in reverse order, the pointers here delete them first and they
    // detach from their parent. The other way round the server would delete them and these
    // pointers would do it a second time.
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
};

TestServer::Script respond(QByteArray raw, bool close = true) {
    // The bytes are captured by value because the script runs long after respond() has returned.
    return [raw, close](QTcpSocket& s, const QByteArray&) {
        s.write(raw);
        s.flush();
        // disconnectFromHost still sends what is waiting to be written before it closes. With
        // close set to false the connection stays open, which is how a stalled server is made.
        if (close) s.disconnectFromHost();
    };
}

QByteArray ok(const QByteArray& body) {
    // The length is taken from the body itself, so the two always agree; tests that need a wrong
    // or absent length write the raw reply by hand.
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

const QByteArray kVersionFile = "[Derni\xE8re version]\r\nv=1.4.15\r\n";
const std::string kPath = "/project/dureravoduv/Windows/Version/version.ini";

// ended is set by Error and by Finished, the two ways a download can finish. The code starts at -1
// so that an error with code 0 can be told from no error at all.
struct Outcome {
    std::vector<std::string> events;
    bool ended = false;
    std::string message;
    std::int32_t code = -1;
};

class RealServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv for its whole life, so they have to
        // be static and not locals of this function.
        static int argc = 1;
        static char name[] = "unit_update_http";
        static char* argv[] = {name, nullptr};
        // Creates an application only if there is none yet. When another one exists, app_ stays
        // null and the delete at the end does nothing.
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    void SetUp() override {
        // A proxy set on the machine that runs the tests would send the loopback requests
        // elsewhere, so both spellings are cleared before each test.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        w.rewire(http);
    }
    void TearDown() override {
        qunsetenv("http_proxy");
        qunsetenv("no_proxy");
    }

    // Runs one download to its end and returns what its events said. The handlers write into out
    // by reference, which is why it is declared before the downloader, and the downloader has to
    // live until the wait is over.
    Outcome fetch(const std::string& url, DownloadLimits limits = {}, int waitMs = 10000) {
        Outcome out;
        auto d = CDownloader::create(w.prog().core, limits);
        d->Error = [&](const std::string&, const std::string& message, std::int32_t code) {
            out.events.push_back("Error");
            out.message = message;
            out.code = code;
            out.ended = true;
        };
        d->Finished = [&](const std::string&, const std::string&) {
            out.events.push_back("Finished");
            out.ended = true;
        };
        d->Begin = [&](const std::string&, const std::string&, std::int32_t length) {
            out.events.push_back("Begin " + std::to_string(length));
        };
        d->DataReceived = [&](const std::string&, const std::string&, std::int32_t, std::int32_t) {
            // How the network splits a body differs from run to run, so a row of pieces is noted
            // as a single "Data" and the expected lists stay stable.
            if (out.events.empty() || out.events.back() != "Data") out.events.push_back("Data");
        };
        d->GetFile(url, w.folder.str() + "/", true);
        EXPECT_TRUE(pumpUntil([&] { return out.ended; }, waitMs)) << "no outcome for " << url;
        // The proxy is read before the downloader goes out of scope, for the tests that want to
        // know which one was used.
        lastProxy = d->psProxy();
        return out;
    }
    std::string urlOn(const TestServer& s) const { return "http://" + s.address() + kPath; }
    std::string target() const { return w.folder.read("version.ini"); }

    static inline QCoreApplication* app_ = nullptr;
    testkit::SimWorld w;
    linuxos::QtHttp http;
    std::string lastProxy;
};

}  // namespace

TEST_F(RealServer, AGoodVersionFileIsWrittenAsItCame) {
    TestServer server(respond(ok(kVersionFile)));
    Outcome out = fetch(urlOn(server));
    EXPECT_EQ(out.events, (std::vector<std::string>{"Begin " + std::to_string(kVersionFile.size()),
                                                    "Data", "Finished"}));
    EXPECT_EQ(target(), kVersionFile.toStdString());
    // The file holds è as the single byte E8 while the section is asked for as ordinary source
    // text, so finding the value shows that the file's encoding is converted.
    EXPECT_EQ(
        support::ReadINI(w.prog().core, "Dernière version", "v", w.folder.file("version.ini")),
        "1.4.15");
    ASSERT_EQ(server.heads.size(), 1u);
    // A server asked directly gets only the path in the request line. The proxy test below expects
    // the full address at the same place.
    EXPECT_TRUE(server.heads[0].startsWith(QByteArray("GET ") + kPath.c_str() + " HTTP/1.1"))
        << server.heads[0].toStdString();
}

TEST_F(RealServer, NotFoundCarriesTheStatusAndCreatesNoTarget) {
    TestServer server(respond(
        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot here!"));
    Outcome out = fetch(urlOn(server));
    EXPECT_EQ(out.events, std::vector<std::string>{"Error"}) << "no Begin for another status";
    EXPECT_EQ(out.code, 404);
    // The message is the reason from the status line; the body "not here!" goes nowhere.
    EXPECT_EQ(out.message, "Not Found");
    EXPECT_FALSE(std::filesystem::exists(w.folder.file("version.ini")));
}

TEST_F(RealServer, ARedirectIsFollowedOnlyToTheSameServer) {
    // This server offers a perfectly good version file, so a redirect wrongly followed to it would
    // end in Finished and would also leave a request head here.
    TestServer other(respond(ok("[Derni\xE8re version]\r\nv=9.9.99\r\n")));
    const std::string moved = "/moved/version.ini";
    // The redirect's target; "{port}" stands for the redirecting server's own port.
    struct Case {
        const char* where;
        std::string location;
        bool followed;
    } cases[] = {
        {"another path of the same server", "http://127.0.0.1:{port}" + moved, true},
        {"a path alone", moved, true},
        {"another port of the same host", "http://" + other.address() + kPath, false},
        {"another name of the same machine", "http://localhost:{port}" + moved, false},
        {"another scheme", "file:///etc/passwd", false},
    };
    // The same server means the same host as written and the same port. localhost with the right
    // port reaches the same machine and is refused all the same, because the names differ.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // A followed case leaves its file behind, which would make the next refused one look as if
        // it had written something.
        std::filesystem::remove(w.folder.file("version.ini"));
        quint16 port = 0;
        TestServer first([&](QTcpSocket& s, const QByteArray& head) {
            // The moved path gets the file and every other request gets the redirect, so a
            // followed case makes two requests and a refused one makes one. port is captured by
            // reference because it is known only once the server is listening, and it is filled in
            // before the first request.
            if (head.contains(moved.c_str())) return respond(ok(kVersionFile))(s, head);
            QByteArray location(c.location.c_str());
            location.replace("{port}", QByteArray::number(port));
            respond("HTTP/1.1 302 Found\r\nLocation: " + location +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")(s, head);
        });
        port = first.port();
        Outcome out = fetch(urlOn(first));
        ASSERT_FALSE(out.events.empty());
        EXPECT_EQ(out.events.back(), c.followed ? "Finished" : "Error");
        EXPECT_EQ(target(), c.followed ? kVersionFile.toStdString() : "");
        EXPECT_EQ(first.heads.size(), c.followed ? 2u : 1u);
        EXPECT_TRUE(other.heads.empty()) << "nothing is asked of another server";
    }
}

TEST_F(RealServer, WithoutContentLengthTheLengthIsZeroAndTheDownloadCompletes) {
    // With no length given, the closing of the connection is what marks the end of the body. That
    // is why the close counts as success here and as a failure when a length was announced.
    TestServer server(respond("HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + kVersionFile));
    Outcome out = fetch(urlOn(server));
    EXPECT_EQ(out.events, (std::vector<std::string>{"Begin 0", "Data", "Finished"}));
    EXPECT_EQ(target(), kVersionFile.toStdString());
}

TEST_F(RealServer, AServerThatStallsEndsInAConnectionErrorAfterTheTimeOut) {
    struct Case {
        const char* name;
        TestServer::Script script;
    } cases[] = {
        {"never answers", [](QTcpSocket&, const QByteArray&) {}},
        {"stops mid-body", respond("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[Derni", false)},
    };
    // A short limit keeps the test quick. It has to stay well below the 10 seconds that fetch
    // waits, or the wait would give up first.
    const DownloadLimits quick{.timeoutMs = 1500};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(c.script);
        QElapsedTimer clock;
        clock.start();
        Outcome out = fetch(urlOn(server), quick);
        EXPECT_EQ(out.events.back(), "Error");
        EXPECT_EQ(out.message, kInternetConnectionError);
        EXPECT_EQ(out.code, 0);
        // The 100 ms allow for timers that fire a little early. This checks only that the
        // downloader did not give up too soon; the wait in fetch sets the upper bound.
        EXPECT_GE(clock.elapsed(), quick.timeoutMs - 100);
        EXPECT_EQ(target(), "");
    }
}

TEST_F(RealServer, ABodyThatEndsShortOfItsLengthIsAConnectionError) {
    // Six of the announced 100 bytes arrive and then the server closes. Unlike the stalled case,
    // the end of the connection reveals the gap and no time-out is needed.
    TestServer server(respond("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[Derni"));
    Outcome out = fetch(urlOn(server));
    EXPECT_EQ(out.events.back(), "Error");
    EXPECT_EQ(out.message, kInternetConnectionError);
    EXPECT_EQ(target(), "");
}

TEST_F(RealServer, AnOversizedBodyIsRefused) {
    // The excess is larger than the limit by a whole 4096 bytes, and no length is sent with it, so
    // only counting the received bytes can stop it. In the announced case just four bytes follow,
    // and the length alone has to be enough.
    const QByteArray big(kVersionFileMaxBytes + 4096, 'x');
    struct Case {
        const char* name;
        QByteArray raw;
        bool close;
    } cases[] = {
        {"announced", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\nxxxx", false},
        {"streamed without a length", "HTTP/1.0 200 OK\r\n\r\n" + big, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(respond(c.raw, c.close));
        Outcome out = fetch(urlOn(server));
        EXPECT_EQ(out.events.back(), "Error");
        EXPECT_EQ(out.message, kInternetConnectionError);
        EXPECT_EQ(target(), "");
    }
}

TEST_F(RealServer, TheDesktopProxyCarriesTheRequestUnlessTheHostBypassesIt) {
    TestServer origin(respond(ok(kVersionFile)));
    TestServer proxy(respond(ok(kVersionFile)));
    const std::string url = urlOn(origin);
    qputenv("http_proxy", QByteArray::fromStdString(proxy.address()));

    Outcome out = fetch(url);
    EXPECT_EQ(lastProxy, "http://" + proxy.address());
    EXPECT_EQ(out.events.back(), "Finished");
    ASSERT_EQ(proxy.heads.size(), 1u) << "the request reached the proxy";
    // A proxy gets the full address in the request line, since it has to know which server is
    // meant. This tells a real proxy request from one merely sent to another port.
    EXPECT_TRUE(proxy.heads[0].startsWith(QByteArray("GET ") + url.c_str() + " HTTP/1.1"))
        << proxy.heads[0].toStdString();
    EXPECT_TRUE(origin.heads.empty());

    // The variable changes between two downloads of the same test, so the settings have to be read
    // anew for each download and not once at the start.
    qputenv("no_proxy", "localhost,127.0.0.1");
    out = fetch(url);
    EXPECT_EQ(out.events.back(), "Finished");
    // Still one request, the one from the first download.
    EXPECT_EQ(proxy.heads.size(), 1u);
    EXPECT_EQ(origin.heads.size(), 1u) << "a bypassed host is reached directly";
}

TEST_F(RealServer, AnUnusableProxyIsAConnectionError) {
    TestServer origin(respond(ok(kVersionFile)));
    // The blank in the host and the x in place of a port make this unusable as an address.
    qputenv("http_proxy", "http://proxy host:x/");
    Outcome out = fetch(urlOn(origin));
    // No proxy at all means a direct connection, but a proxy that is set and cannot be used must
    // end in an error, before anything is sent.
    EXPECT_EQ(out.events, std::vector<std::string>{"Error"});
    EXPECT_EQ(out.message, kInternetConnectionError);
    EXPECT_TRUE(origin.heads.empty()) << "never direct behind the user's back";
}
