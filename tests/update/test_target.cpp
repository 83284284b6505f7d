/*
 * Checks where the downloader puts a fetched file, which error a bad target or URL gives, and that
 * a synchronous call comes back finished. The fixture serves one small file from a simulated
 * server, moves the process into a folder under the simulated world's own folder, and gathers
 * error texts in errors. download() starts a fetch and then runs the simulated loop, so a test can
 * look at the outcome as soon as it returns.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sim/SimHttp.h"
#include "tests/harness/SimWorld.h"
#include "update/CDownloader.h"

using namespace vt;
using namespace vt::update;
namespace fs = std::filesystem;

namespace {
const std::string kUrl = "http://files.example.org/pub/version.ini";

struct Downloads : ::testing::Test {
    testkit::SimWorld w;
    sim::SimHttp http{w.loop};
    fs::path cwdBefore = fs::current_path();
    std::string errors;
    void SetUp() override {
        w.rewire(http);
        http.serve(kUrl, sim::SimResponse::ok("[x]\r\nv=1\r\n"));
        fs::create_directories(w.folder.path() / "cwd");
        fs::current_path(w.folder.path() / "cwd");
    }
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    void TearDown() override { fs::current_path(cwdBefore); }
    std::shared_ptr<CDownloader> download(const std::string& target) {
        auto d = CDownloader::create(w.prog().core);
        d->Error = [this](const std::string&, const std::string& message, std::int32_t) {
            errors += message;
        };
        // The Error handler is set before this call because GetFile can report an error before it
        // returns, as the invalid URL test shows.
        d->GetFile(kUrl, target, true);
        w.loop.run(100);
        return d;
    }
};
}  // namespace

TEST_F(Downloads, TargetRules) {
    const std::string dir = w.folder.str();
    const std::string cwd = (w.folder.path() / "cwd").string();
    struct Case {
        std::string target, expected;
    } cases[] = {
        {dir + "/got.txt", dir + "/got.txt"},
        {dir + "/", dir + "/version.ini"},  // a folder: the URL's file name
        {"", cwd + "/version.ini"},         // nothing: the current folder too
        {"bare.ini", cwd + "/bare.ini"},    // a bare name lands in the current folder
        {"noext", cwd + "/noext"},
        {dir + "/.ini", dir + "/version.ini"},  // no base name: the extension goes with it
    };
    for (const auto& c : cases) {
        auto d = download(c.target);
        EXPECT_EQ(d->Target(), c.expected) << c.target;
        // The world's folder is read by relative path: dir + "/cwd/bare.ini" becomes
        // "cwd/bare.ini".
        EXPECT_EQ(w.folder.read(fs::relative(c.expected, dir).string()), "[x]\r\nv=1\r\n")
            << c.target;
    }
    EXPECT_EQ(errors, "");
}

TEST_F(Downloads, ATargetThatCannotBeCreatedIsReportedAndNothingIsRequested) {
    auto d = download(w.folder.str() + "/no/such/folder/");
    EXPECT_EQ(errors, "Error 75 (Path/File access error) line 60 in GetFile of CDownloader");
    EXPECT_TRUE(http.requests.empty());
}

TEST_F(Downloads, AUrlThatIsNoUrlEndsInAnErrorInsteadOfSilence) {
    auto d = CDownloader::create(w.prog().core);
    d->Error = [this](const std::string&, const std::string& message, std::int32_t) {
        errors += message;
    };
    d->GetFile("version.ini", "", true);
    EXPECT_EQ(errors, "Error 5 (Invalid URL) line 10 in GetFile of CDownloader");
    EXPECT_TRUE(http.requests.empty());
}

TEST_F(Downloads, SynchronousGetFileReturnsWithTheOutcome) {
    http.serve(kUrl, sim::SimResponse::ok("v", 1, 700));
    auto d = CDownloader::create(w.prog().core);
    bool finished = false;
    d->Finished = [&](const std::string&, const std::string&) { finished = true; };
    d->GetFile(kUrl, w.folder.str() + "/", false);
    EXPECT_TRUE(finished);
    // Nothing here runs the loop, so a clock at 700 or more shows that GetFile itself waited for
    // the answer.
    EXPECT_GE(w.loop.nowMs(), 700);
}
