/*
 * Plays scripted HTTP responses as events on the virtual clock. get() records the request, enters
 * it in the live table and schedules its time-out, head, pieces and end; each event runs only
 * while the request is still live. Failing, finishing or aborting removes the entry, which
 * silences whatever is still scheduled for it.
 */
#include "platform/sim/SimHttp.h"

#include <algorithm>
#include <cstdlib>

#include "platform/sim/SimLoop.h"

namespace vt::sim {

SimResponse SimResponse::ok(const std::string& body, std::size_t pieceBytes, int pieceEveryMs) {
    SimResponse r;
    // Zero means the whole body in one piece; the minimum of 1 keeps the loop's step above zero
    // for an empty body, which gets no pieces. With pieceBytes 4, a body of 10 bytes is cut into
    // 4, 4 and 2.
    if (pieceBytes == 0) pieceBytes = std::max<std::size_t>(body.size(), 1);
    for (std::size_t at = 0; at < body.size(); at += pieceBytes)
        r.pieces.push_back({pieceEveryMs, body.substr(at, pieceBytes)});
    return r;
}

SimResponse SimResponse::answer(int code, const std::string& text, const std::string& body) {
    SimResponse r = ok(body);
    r.status = code;
    r.statusText = text;
    return r;
}

SimResponse SimResponse::refused() {
    SimResponse r;
    r.failure = "Connection refused";
    return r;
}

SimResponse SimResponse::silence() {
    SimResponse r;
    // A negative delay makes get() stop after scheduling the time-out, so without a time-out the
    // request stays live until it is aborted.
    r.headAfterMs = -1;
    return r;
}

struct SimHttp::State {
    struct Transfer {
        platform::HttpHandlers handlers;
        std::int64_t received = 0;
        std::int64_t maxBody = 0;
    };
    std::map<RequestId, Transfer> live;
    RequestId next = 1;

    // The request ends with an error; nothing of it runs afterwards.
    void fail(RequestId id, const std::string& reason) {
        auto it = live.find(id);
        if (it == live.end()) return;
        // The handler is copied out because erasing destroys the transfer that holds it. Erasing
        // comes first so that the handler already finds the request gone.
        auto handler = it->second.handlers.error;
        live.erase(it);
        if (handler) handler(reason);
    }
};

SimHttp::SimHttp(SimLoop& loop) : state_(std::make_shared<State>()), loop_(loop) {}

SimHttp::~SimHttp() = default;

int SimHttp::active() const {
    return static_cast<int>(state_->live.size());
}

void SimHttp::abort(RequestId id) {
    // Aborting a request that has ended or was never made is not recorded.
    if (state_->live.erase(id)) aborted.push_back(id);
}

platform::Http::RequestId SimHttp::get(const platform::HttpRequest& request,
                                       platform::HttpHandlers handlers) {
    requests.push_back(request);
    const RequestId id = state_->next++;
    state_->live[id] = {std::move(handlers), 0, request.maxBodyBytes};
    auto found = scripts_.find(request.url);
    // The script is copied, so a later serve() for this URL does not change a request under way.
    const SimResponse r = found == scripts_.end() ? SimResponse::refused() : found->second;
    std::weak_ptr<State> weak = state_;
    // Everything happens later, as on a network: never inside get().
    auto later = [&](std::int64_t at, auto fn) {
        // The event holds the state weakly, so one that comes due after SimHttp is destroyed does
        // nothing.
        loop_.at(at, [weak, id, fn] {
            auto s = weak.lock();
            if (!s || !s->live.count(id)) return;
            fn(*s);
        });
    };
    const std::int64_t now = loop_.nowMs();
    // The time-out covers the whole transfer and is not extended by arriving pieces. It is
    // scheduled first, and the loop runs events of the same moment in that order, so with both at
    // 100 ms the time-out beats the head.
    if (request.timeoutMs > 0)
        later(now + request.timeoutMs, [id](State& s) { s.fail(id, "Operation timed out"); });
    if (r.headAfterMs < 0) return id;
    std::int64_t t = now + std::max(r.headAfterMs, 0);
    if (!r.failure.empty()) {
        later(t, [id, reason = r.failure](State& s) { s.fail(id, reason); });
        return id;
    }
    std::size_t bodySize = 0;
    for (auto& p : r.pieces) bodySize += p.bytes.size();
    platform::HttpResponseHead head{r.status, r.statusText,
                                    r.contentLength.value_or(std::to_string(bodySize))};
    later(t, [id, head](State& s) {
        auto& tr = s.live[id];
        // A declared length over the limit fails before begin is called. An empty header skips
        // this check, and a limit of 0 or less means none.
        if (!head.contentLength.empty() && tr.maxBody > 0 &&
            std::strtoll(head.contentLength.c_str(), nullptr, 10) > tr.maxBody)
            return s.fail(id, "Response too large");
        auto handler = tr.handlers.begin;
        if (handler) handler(head);
    });
    for (auto& piece : r.pieces) {
        // Delays add up: a head at 0 and two pieces 10 ms apart arrive at 10 and 20.
        t += std::max(piece.afterMs, 0);
        later(t, [id, bytes = piece.bytes](State& s) {
            auto& tr = s.live[id];
            tr.received += static_cast<std::int64_t>(bytes.size());
            if (tr.maxBody > 0 && tr.received > tr.maxBody) return s.fail(id, "Response too large");
            // Copied because the handler may abort the request, which destroys the stored one
            // while it runs.
            auto handler = tr.handlers.data;
            if (handler) handler(bytes);
        });
    }
    if (!r.stallAfterPieces)
        later(t, [id](State& s) {
            auto it = s.live.find(id);
            auto handler = it->second.handlers.finished;
            s.live.erase(it);
            if (handler) handler();
        });
    return id;
}

}  // namespace vt::sim
