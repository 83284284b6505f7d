// The simulated computer's web: each URL answers as the test scripted it, piece by piece at
// virtual times, and every request is recorded. Time-outs and size limits of a request hold
// here as they do on the real network.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Http.h"

namespace vt::sim {

class SimLoop;

struct SimResponse {
    int status = 200;
    std::string statusText = "OK";
    // The Content-Length header as sent: the body's size unless set; "" sends none.
    std::optional<std::string> contentLength;
    int headAfterMs = 0;  // from sending the request to the response's head
    struct Piece {
        int afterMs;  // from the previous piece (or the head)
        std::string bytes;
    };
    std::vector<Piece> pieces;
    bool stallAfterPieces = false;  // the server goes quiet and never ends the response
    std::string failure;            // non-empty: the connection fails with this at headAfterMs

    // A body sent in pieces of at most pieceBytes, one every pieceEveryMs.
    static SimResponse ok(const std::string& body, std::size_t pieceBytes = 0,
                          int pieceEveryMs = 10);
    static SimResponse answer(int code, const std::string& text, const std::string& body = "");
    static SimResponse refused();
    // Accepts the request and never answers.
    static SimResponse silence();
};

class SimHttp : public platform::Http {
  public:
    explicit SimHttp(SimLoop& loop);
    ~SimHttp() override;
    SimHttp(const SimHttp&) = delete;
    SimHttp& operator=(const SimHttp&) = delete;

    platform::InternetSettings internetSettings() override { return settings; }
    RequestId get(const platform::HttpRequest& request, platform::HttpHandlers handlers) override;
    void abort(RequestId id) override;

    // Control face. A URL without a script is refused, as an absent server would be.
    void serve(const std::string& url, SimResponse response) {
        scripts_[url] = std::move(response);
    }
    platform::InternetSettings settings;
    std::vector<platform::HttpRequest> requests;
    std::vector<RequestId> aborted;
    int active() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    SimLoop& loop_;
    std::map<std::string, SimResponse> scripts_;
};

}  // namespace vt::sim
