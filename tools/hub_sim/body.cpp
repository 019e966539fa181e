#include "hub_sim/body.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "hub_sim/socket_server.hpp"
#include "hub_sim/state.hpp"

namespace hub_sim::internal {

Body& Body::add(std::string text, std::size_t times) {
    if (text.empty() || times == 0) return *this;
    size_ += text.size() * times;
    runs_.push_back({std::move(text), times});
    return *this;
}

std::size_t Body::copy(std::size_t offset, char* out, std::size_t n) const {
    std::size_t done = 0;
    std::size_t run_start = 0;
    for (const auto& run : runs_) {
        const std::size_t run_end = run_start + run.text.size() * run.times;
        while (done < n && offset + done < run_end) {
            const std::size_t in_run = offset + done - run_start;
            if (run.text.size() == 1) {
                const std::size_t k = std::min(n - done, run_end - (offset + done));
                std::memset(out + done, run.text.front(), k);
                done += k;
            } else {
                const std::size_t at = in_run % run.text.size();
                const std::size_t k = std::min(n - done, run.text.size() - at);
                std::memcpy(out + done, run.text.data() + at, k);
                done += k;
            }
        }
        run_start = run_end;
        if (done == n) break;
    }
    return done;
}

Body huge_body(std::size_t bytes) {
    const std::string head = R"({"ok":true,"pad":")";
    const std::string tail = "\"}";
    Body body(head);
    body.add("x", bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0);
    body.add(tail);
    return body;
}

Body nest(const std::string& json, const Fault& f) {
    Json doc = Json::parse(json, nullptr, false);
    if (doc.is_discarded()) return Body(json);
    // The value is taken out and a mark put in its place, to split the text around it.
    const std::string mark = Json("\x01hub-sim-nest\x01").dump();
    Json value;
    try {
        const Json::json_pointer at(f.nest_at);
        if (doc.contains(at)) value = doc.at(at);
        doc[at] = Json::parse(mark);
    } catch (const Json::exception&) {
        return Body(json);
    }
    const std::string text = doc.dump();
    const std::size_t pos = text.find(mark);
    const bool arrays = f.nest_kind == NestKind::Array;
    Body body(text.substr(0, pos));
    body.add(arrays ? "[" : R"({"n":)", f.nest_depth);
    body.add(value.dump());
    body.add(arrays ? "]" : "}", f.nest_depth);
    body.add(text.substr(pos + mark.size()));
    return body;
}

namespace {

// At most about four months; nothing for a negative or NaN count.
Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s > 0 ? std::min(s, 1e7) : 0));
}

// Sends a body for httplib's content provider, one piece per call, as the delivery says.
class Sender {
public:
    Sender(State& s, Body body, const Fault& f)
        : s_(s),
          body_(std::move(body)),
          mode_(f.delivery),
          at_once_(bytes_at_once(f, body_.size())),
          deadline_(Clock::now() + seconds(f.max_s)),
          rate_(std::max(f.bytes_per_s, 1e-6)) {}

    std::size_t size() const { return body_.size(); }

    // Called with the offset of the next byte; false ends the connection.
    bool next(std::size_t offset, httplib::DataSink& sink) {
        if (offset < at_once_) return send(offset, at_once_ - offset, sink);
        switch (mode_) {
            case Delivery::Normal:
                return send(offset, body_.size() - offset, sink);
            case Delivery::Reset:
                SocketServer::reset_current_connection();
                return false;
            case Delivery::Truncate:
                return false;
            case Delivery::Stall:
                s_.hold_until(deadline_);
                return false;
            case Delivery::Slow:
                return trickle(offset, sink);
        }
        return false;
    }

private:
    static std::size_t bytes_at_once(const Fault& f, std::size_t size) {
        switch (f.delivery) {
            case Delivery::Normal:
                return size;
            case Delivery::Slow:
                return std::min(f.partial_bytes.value_or(0), size);
            default:  // something must be left to cut
                return std::min(f.partial_bytes.value_or(size / 2), size - 1);
        }
    }

    bool send(std::size_t offset, std::size_t n, httplib::DataSink& sink) {
        std::string chunk(std::min({n, body_.size() - offset, std::size_t{64} << 10}), '\0');
        body_.copy(offset, chunk.data(), chunk.size());
        return sink.write(chunk.data(), chunk.size());
    }

    // The bytes due by now at the rate, at least one, once the first of them is due.
    bool trickle(std::size_t offset, httplib::DataSink& sink) {
        if (!trickle_start_) trickle_start_ = Clock::now();
        const std::size_t sent = offset - at_once_;
        const auto due = *trickle_start_ + seconds(static_cast<double>(sent) / rate_);
        if (due > deadline_) {
            s_.hold_until(deadline_);
            return false;
        }
        if (!s_.hold_until(due)) return false;
        const double elapsed = std::chrono::duration<double>(Clock::now() - *trickle_start_).count();
        const auto owed = static_cast<std::size_t>(std::min(elapsed * rate_, 1e15)) + 1;
        return send(offset, owed > sent ? owed - sent : 1, sink);
    }

    State& s_;
    Body body_;
    Delivery mode_;
    std::size_t at_once_;
    Clock::time_point deadline_;
    double rate_;
    std::optional<Clock::time_point> trickle_start_;
};

// Reset, Truncate and Stall with nothing to cut: the connection ends before the answer.
void end_before_answer(State& s, const Fault& f) {
    switch (f.delivery) {
        case Delivery::Reset:
            SocketServer::reset_current_connection();
            break;
        case Delivery::Stall:
            s.hold_until(Clock::now() + seconds(f.max_s));
            SocketServer::drop_current_connection();
            break;
        case Delivery::Truncate:
            SocketServer::drop_current_connection();
            break;
        case Delivery::Normal:
        case Delivery::Slow:
            break;
    }
}

}  // namespace

void deliver(State& s, Res& res, Body body, const std::string& content_type, const Fault& f) {
    const bool streamed = !body.is_plain() || (f.delivery != Delivery::Normal && body.size() > 0);
    if (!streamed) {
        if (body.size() == 0) end_before_answer(s, f);
        if (content_type.empty())
            res.body = body.plain();
        else
            res.set_content(body.plain(), content_type);
        return;
    }
    res.body.clear();
    auto [first, last] = res.headers.equal_range("Content-Type");
    res.headers.erase(first, last);
    auto sender = std::make_shared<Sender>(s, std::move(body), f);
    res.set_content_provider(
        sender->size(), content_type.empty() ? "text/plain" : content_type,
        [sender](std::size_t offset, std::size_t, httplib::DataSink& sink) { return sender->next(offset, sink); });
}

}  // namespace hub_sim::internal
