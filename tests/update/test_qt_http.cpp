// The downloader on Qt Network, against servers the test itself runs on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "platform/linux/QtHttp.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "tests/harness/SimWorld.h"
#include "update/CDownloader.h"
#include "update/FrmCheckUpdate.h"

using namespace vt;
using namespace vt::update;

namespace {

// Lets Qt deliver network events until done() or ms have passed.
bool pumpUntil(const std::function<bool()>& done, int ms) {
    // The condition is checked first, so nothing is delivered if it already holds. Events then run
    // in slices of about 10 ms, which means that the wait can exceed ms by roughly one slice.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asked once more, so that a result arriving in the last slice still counts.
    return done();
}

// One HTTP server on loopback, or HTTPS with the given certificate. Each connection's request
// head is recorded, then the script decides what the server does with the socket.
class TestServer {
  public:
    using Script = std::function<void(QTcpSocket&, const QByteArray& head)>;
    // With TLS a socket joins the queue after its handshake, which is later than newConnection.
    // pendingConnectionAvailable reports that moment, so it is connected as well for the secure
    // server.
    explicit TestServer(Script script, std::optional<QSslConfiguration> tls = std::nullopt)
        : script_(std::move(script)) {
        if (tls) {
            auto* secure = new QSslServer;
            secure->setSslConfiguration(*tls);
            server_.reset(secure);
            QObject::connect(secure, &QTcpServer::pendingConnectionAvailable, [this] { take(); });
        } else {
            server_.reset(new QTcpServer);
        }
        // Port 0 lets the system choose a free port, so several servers can run side by side.
        // port() gives the number chosen, which is why a test has to build its server before the
        // address it fetches.
        server_->listen(QHostAddress::LocalHost, 0);
        QObject::connect(server_.get(), &QTcpServer::newConnection, [this] { take(); });
    }
    quint16 port() const { return server_->serverPort(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    // One entry per request that got through. Tests use the count to tell whether this server was
    // asked at all.
    std::vector<QByteArray> heads;
    // Answers the first bytes that come, whatever they are, as one standing on the way would.
    bool answersAnything = false;

  private:
    // Empties the whole queue, so one call can take several connections, and a call that finds no
    // socket ready does nothing.
    void take() {
        {
            while (QTcpSocket* s = server_->nextPendingConnection()) {
                sockets_.emplace_back(s);
                auto buffer = std::make_shared<QByteArray>();
                // A head may arrive in several parts, so they are collected until the blank line
                // that ends it. The buffer is shared with the handler and lives as long as the
                // connection to the signal does. Once the head is complete, later bytes are
                // ignored and the script is not run again.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    if (buffer->contains("\r\n\r\n") || (answersAnything && !buffer->isEmpty()))
                        return;  // one request per connection
                    buffer->append(s->readAll());
                    if (!buffer->contains("\r\n\r\n") && !answersAnything) return;
                    heads.push_back(*buffer);
                    script_(*s, *buffer);
                });
            }
        }
    }
    // The sockets are children of the server and are also owned by sockets_. Members are destroyed
    // in reverse order, so the sockets go first and detach from their parent. With server_
    // declared last, it would delete them and sockets_ would then delete them again.
    std::unique_ptr<QTcpServer> server_;
    Script script_;
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
};

// The script keeps its own copy of the bytes, because it runs long after this call has returned.
// With close set, the connection ends once the bytes are out; without it the connection stays
// open, which is how a server that stalls is played.
TestServer::Script respond(QByteArray raw, bool close = true) {
    return [raw, close](QTcpSocket& s, const QByteArray&) {
        s.write(raw);
        s.flush();
        if (close) s.disconnectFromHost();
    };
}

// The length is taken from the body itself, so a test that needs a wrong or missing length writes
// its response by hand.
QByteArray ok(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Thirty bytes: 20 for the section line and 10 for the version line, with è as the single byte E8.
const QByteArray kVersionFile = "[Derni\xE8re version]\r\nv=1.4.15\r\n";
const std::string kPath = "/project/dureravoduv/Windows/Version/version.ini";

// A code of -1 means that no Error came, which keeps it apart from the 0 reported for connection
// failures.
struct Outcome {
    std::vector<std::string> events;
    bool ended = false;
    std::string message;
    std::int32_t code = -1;
};

// Certificates made for the test in a folder of its own: an authority, a server certificate for
// 127.0.0.1 that it signed, and one it signed for another name.
class TestCertificates {
  public:
    // Signs both server certificates with the same authority, so that they differ in the name they
    // are valid for and not in who vouches for them. If a step fails, ok_ stays false and the
    // tests stop with a message of their own.
    TestCertificates() {
        // mkdtemp replaces the six X in place, so the string has to be writable and holds the real
        // folder name afterwards.
        std::string made = (std::filesystem::temp_directory_path() / "vt-tls-XXXXXX").string();
        if (!::mkdtemp(made.data())) return;
        dir_ = made;
        const std::string d = "'" + made + "'";
        // An elliptic curve key, to match the QSsl::Ec with which server() reads it. It is stored
        // without a passphrase, so it can be loaded without asking for one.
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // These streams are temporaries that close at the end of their statements, so both files
        // are complete before openssl reads them.
        std::ofstream(dir_ / "ip.ext") << "subjectAltName=IP:127.0.0.1\n";
        std::ofstream(dir_ / "other.ext") << "subjectAltName=DNS:elsewhere.example\n";
        const std::string script =
            "cd " + d + " && openssl req -x509" + key +
            " -keyout ca.key -out ca.pem -days 2 -subj /CN=vt-test-authority"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
            " && for n in ip other; do openssl req" + key +
            " -keyout $n.key -out $n.csr -subj /CN=vt-test-$n && openssl x509 -req -in $n.csr"
            " -CA ca.pem -CAkey ca.key -CAcreateserial -out $n.pem -days 2 -extfile $n.ext ||"
            " exit 1; done >/dev/null 2>&1";
        ok_ = std::system(script.c_str()) == 0;
    }
    // The error code overload keeps a failed removal from throwing out of the destructor. The path
    // is empty if the folder could not be made.
    ~TestCertificates() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    bool ok() const { return ok_; }
    // What the server presents: the certificate for 127.0.0.1, or the one for another name.
    QSslConfiguration server(const char* which = "ip") const {
        // The private key has to be the one made with the certificate, so both are read by the
        // same name. VerifyNone concerns the other side: the server does not ask the client for a
        // certificate.
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setLocalCertificate(QSslCertificate(read(std::string(which) + ".pem")));
        c.setPrivateKey(QSslKey(read(std::string(which) + ".key"), QSsl::Ec));
        c.setPeerVerifyMode(QSslSocket::VerifyNone);
        return c;
    }
    // What a client that knows the test's authority, and only it, checks against.
    QSslConfiguration trusting() const {
        // Setting the list replaces the default one, so a certificate signed by an authority of
        // the system would not pass with this client.
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setCaCertificates({QSslCertificate(read("ca.pem"))});
        return c;
    }

  private:
    QByteArray read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return QByteArray::fromStdString(
            {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }
    std::filesystem::path dir_;
    bool ok_ = false;
};

// Puts the real Qt client into a simulated world: the connections are real and the folder and
// program state are the harness's. The requests need Qt's event loop, so fetch() pumps it instead
// of running the world's virtual clock.
class RealServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not local to the call.
        static int argc = 1;
        static char name[] = "unit_update_http";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    void SetUp() override {
        // A proxy set in the environment of the machine running the tests would otherwise take the
        // requests meant for the local servers.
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

    // Runs one download until Error or Finished has come. The time limit of the download is in
    // limits, while waitMs is how long the test itself is willing to wait, so it has to be the
    // longer of the two.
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
            // The network decides how many pieces a body arrives in, so a run of them is recorded
            // as one "Data" to keep the expected list stable.
            if (out.events.empty() || out.events.back() != "Data") out.events.push_back("Data");
        };
        d->GetFile(url, w.folder.str() + "/", true);
        // If no outcome comes, the test is marked as failed but the function still returns,
        // possibly with an empty event list. ASSERT cannot be used here, since the function
        // returns a value.
        EXPECT_TRUE(pumpUntil([&] { return out.ended; }, waitMs)) << "no outcome for " << url;
        // Read while the downloader still exists; it is gone when this function returns.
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
    // The expected first event is "Begin 30", the size of the version file.
    EXPECT_EQ(out.events, (std::vector<std::string>{"Begin " + std::to_string(kVersionFile.size()),
                                                    "Data", "Finished"}));
    EXPECT_EQ(target(), kVersionFile.toStdString());
    // The section is asked for in UTF-8 while the file holds è as the byte E8, so finding the
    // version also shows that the two encodings are brought together.
    EXPECT_EQ(
        support::ReadINI(w.prog().core, "Dernière version", "v", w.folder.file("version.ini")),
        "1.4.15");
    ASSERT_EQ(server.heads.size(), 1u);
    EXPECT_TRUE(server.heads[0].startsWith(QByteArray("GET ") + kPath.c_str() + " HTTP/1.1"))
        << server.heads[0].toStdString();
}

// The nine bytes of the error page must not become the version file: the status alone decides,
// before a target is created.
TEST_F(RealServer, NotFoundCarriesTheStatusAndCreatesNoTarget) {
    TestServer server(respond(
        "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot here!"));
    Outcome out = fetch(urlOn(server));
    EXPECT_EQ(out.events, std::vector<std::string>{"Error"}) << "no Begin for another status";
    EXPECT_EQ(out.code, 404);
    EXPECT_EQ(out.message, "Not Found");
    EXPECT_FALSE(std::filesystem::exists(w.folder.file("version.ini")));
}

// The same server means the same scheme, host name and port. Another port is refused although the
// host matches, and "localhost" is refused although it leads to the same machine, because the
// names differ.
TEST_F(RealServer, ARedirectIsFollowedOnlyToTheSameServer) {
    // It would serve a complete and newer version file, so a redirect followed here by mistake
    // would succeed and be seen in the target and in this server's count.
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        std::filesystem::remove(w.folder.file("version.ini"));
        // The script needs the port of the server it is part of, which is not known until that
        // server listens. It is captured by reference and filled in before fetch() lets the first
        // request through.
        quint16 port = 0;
        TestServer first([&](QTcpSocket& s, const QByteArray& head) {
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
        // Two requests when the redirect is followed, the original and the one for the new path;
        // otherwise just the original.
        EXPECT_EQ(first.heads.size(), c.followed ? 2u : 1u);
        EXPECT_TRUE(other.heads.empty()) << "nothing is asked of another server";
    }
}

// Without a length, closing the connection is what marks the end of the body. Begin reports 0 for
// the unknown length, which must not be taken for an empty file.
TEST_F(RealServer, WithoutContentLengthTheLengthIsZeroAndTheDownloadCompletes) {
    TestServer server(respond("HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + kVersionFile));
    Outcome out = fetch(urlOn(server));
    EXPECT_EQ(out.events, (std::vector<std::string>{"Begin 0", "Data", "Finished"}));
    EXPECT_EQ(target(), kVersionFile.toStdString());
}

// In the second case the connection is left open after 6 of 100 bytes. If the server closed it,
// the download would end early for another reason and the time limit would not be tested.
TEST_F(RealServer, AServerThatStallsEndsInAConnectionErrorAfterTheTimeOut) {
    struct Case {
        const char* name;
        TestServer::Script script;
    } cases[] = {
        {"never answers", [](QTcpSocket&, const QByteArray&) {}},
        {"stops mid-body", respond("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[Derni", false)},
    };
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
        // Allows 100 ms for a timer that fires early. Qt's coarse timers may be off by 5 percent,
        // which is 75 ms of 1500.
        EXPECT_GE(clock.elapsed(), quick.timeoutMs - 100);
        EXPECT_EQ(target(), "");
    }
}

// Here the server closes after 6 of the announced 100 bytes. A closed connection completes a
// download that had no length, but with one the missing 94 bytes make it an error.
TEST_F(RealServer, ABodyThatEndsShortOfItsLengthIsAConnectionError) {
    TestServer server(respond("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[Derni"));
    Outcome out = fetch(urlOn(server));
    EXPECT_EQ(out.events.back(), "Error");
    EXPECT_EQ(out.message, kInternetConnectionError);
    EXPECT_EQ(target(), "");
}

// The first server announces far too much, sends four bytes and keeps the connection open, so the
// announced length has to be judged. The second gives no length, so the bytes have to be counted
// as they arrive.
TEST_F(RealServer, AnOversizedBodyIsRefused) {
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

// Both servers give the same answer, so the recorded heads are what tells them apart. A request
// through a proxy carries the full address in its first line, not just the path.
TEST_F(RealServer, TheDesktopProxyCarriesTheRequestUnlessTheHostBypassesIt) {
    TestServer origin(respond(ok(kVersionFile)));
    TestServer proxy(respond(ok(kVersionFile)));
    const std::string url = urlOn(origin);
    qputenv("http_proxy", QByteArray::fromStdString(proxy.address()));

    Outcome out = fetch(url);
    EXPECT_EQ(lastProxy, "http://" + proxy.address());
    EXPECT_EQ(out.events.back(), "Finished");
    ASSERT_EQ(proxy.heads.size(), 1u) << "the request reached the proxy";
    EXPECT_TRUE(proxy.heads[0].startsWith(QByteArray("GET ") + url.c_str() + " HTTP/1.1"))
        << proxy.heads[0].toStdString();
    EXPECT_TRUE(origin.heads.empty());

    // Set between two downloads of the same client, so the environment has to be read again for
    // the second one. The proxy's count stays at 1 from the first.
    qputenv("no_proxy", "localhost,127.0.0.1");
    out = fetch(url);
    EXPECT_EQ(out.events.back(), "Finished");
    EXPECT_EQ(proxy.heads.size(), 1u);
    EXPECT_EQ(origin.heads.size(), 1u) << "a bypassed host is reached directly";
}

TEST_F(RealServer, AnUnusableProxyIsAConnectionError) {
    TestServer origin(respond(ok(kVersionFile)));
    // The name contains a space and the port is no number. The download has to fail with this
    // setting rather than ignore it and go straight to the server.
    qputenv("http_proxy", "http://proxy host:x/");
    Outcome out = fetch(urlOn(origin));
    EXPECT_EQ(out.events, std::vector<std::string>{"Error"});
    EXPECT_EQ(out.message, kInternetConnectionError);
    EXPECT_TRUE(origin.heads.empty()) << "never direct behind the user's back";
}

// The first two cases present the same certificate to different clients, and the first and third
// present different certificates to the same client, so a failure points to either the authority
// or the name.
TEST_F(RealServer, HttpsIsFetchedOnlyFromAServerWhoseCertificateChecks) {
    TestCertificates certs;
    ASSERT_TRUE(certs.ok()) << "openssl could not make the test's certificates";
    linuxos::QtHttp trusting(certs.trusting());
    struct Case {
        const char* what;
        const char* presented;
        platform::Http* client;
        bool fetched;
    };
    const Case cases[] = {
        {"signed by an authority the client trusts, for this address", "ip", &trusting, true},
        {"the same, to a client that trusts only the system's authorities", "ip", &http, false},
        {"signed by the trusted authority for another name", "other", &trusting, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(w.folder.file("version.ini"));
        w.rewire(*c.client);
        TestServer server(respond(ok(kVersionFile)), certs.server(c.presented));
        Outcome out = fetch("https://" + server.address() + kPath);
        ASSERT_FALSE(out.events.empty());
        EXPECT_EQ(out.events.back(), c.fetched ? "Finished" : "Error");
        EXPECT_EQ(out.message, c.fetched ? "" : kInternetConnectionError);
        EXPECT_EQ(target(), c.fetched ? kVersionFile.toStdString() : "");
        // The certificate is checked during the handshake, before the request is sent, so a
        // rejected server has not seen a head.
        EXPECT_EQ(server.heads.size(), c.fetched ? 1u : 0u) << "no request past a bad certificate";
    }
}

// Follows the whole way from the settings to the question, with 9.9.99 as a version that would
// surely prompt. The three cases differ in the connection, and just the verified one may ask the
// user and open the page.
TEST_F(RealServer, TheUpdatePromptComesOnlyForAVersionFetchedOverAVerifiedConnection) {
    TestCertificates certs;
    ASSERT_TRUE(certs.ok()) << "openssl could not make the test's certificates";
    linuxos::QtHttp trusting(certs.trusting());
    const QByteArray newer = "[Derni\xE8re version]\r\nv=9.9.99\r\n";
    struct Case {
        const char* what;
        bool tls;
        bool trusted;
        bool prompted;
    } cases[] = {
        // Someone on the way answers the plain request of the server's name with a newer version,
        // and would serve the project page the user is sent to next.
        {"a plain HTTP answer", false, true, false},
        {"a certificate nobody vouches for", true, false, false},
        {"a certificate the system's checks accept", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::SimWorld world;
        world.rewire(c.trusted ? trusting : http);
        ASSERT_FALSE(world.start().has_value());
        TestServer server(respond(ok(newer)), c.tls ? std::optional(certs.server()) : std::nullopt);
        // The client opens with a TLS handshake, which the plain server would otherwise collect
        // while waiting for a blank line. Answering the first bytes makes it send its HTTP reply
        // where the client expects TLS.
        server.answersAnything = !c.tls;
        world.writeSettings("[Adresses]\r\nServeurTelechargement=" + server.address() +
                            "\r\nSiteProjet=" + server.address() + "\r\n");
        world.desktop.boxes.clear();
        world.desktop.answerNextMessageBox(platform::kIdYes);
        ShowCheckUpdate(world.prog().core, false);
        // A question and a warning both add a box, so this waits for either outcome and leaves the
        // checks below to tell them apart.
        ASSERT_TRUE(pumpUntil([&] { return !world.desktop.boxes.empty(); }, 10000));
        auto& core = world.prog().core;
        const auto& box = world.desktop.boxes.front();
        if (c.prompted) {
            EXPECT_EQ(box.text, support::GetLangString(core, "0068"));
            EXPECT_EQ(world.desktop.opened, std::vector<std::string>{"https://" + server.address() +
                                                                     "/projects/dureravoduv"});
        } else {
            EXPECT_EQ(box.text, support::GetLangString(core, "0064") + "\r\n" +
                                    support::GetLangString(core, "0065") +
                                    kInternetConnectionError);
            EXPECT_EQ(box.style, platform::kExclamation) << "the warning, never a question";
            EXPECT_TRUE(world.desktop.opened.empty());
        }
        // The closing delay runs on the world's virtual clock, which pumping Qt's events does not
        // move. Running it here lets the window close before this world is destroyed.
        world.loop.run(kUnloadMeDelayMs);
    }
}
