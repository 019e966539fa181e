#pragma once
// Shared pieces of the operation-flow tests: a running simulated Hub, a Hand registered on it,
// and a capture of what the ops module logs.

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "hub_sim/hub_sim.hpp"
#include "state/session.hpp"

namespace velto::ops_test {

inline constexpr const char* test_machine_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Collects the ops module's log lines for the lifetime of the object.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { log::get(log::target::ops).sinks().push_back(sink_); }
    ~LogCapture() {
        auto& sinks = log::get(log::target::ops).sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> warnings() const { return sink_->lines(spdlog::level::warn); }
    std::string all() const {
        std::string out;
        for (const auto& l : sink_->lines(spdlog::level::trace)) out += l + "\n";
        return out;
    }

private:
    class Sink final : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::vector<std::string> lines(spdlog::level::level_enum at) const {
            std::lock_guard lock(copy_mutex_);
            std::vector<std::string> out;
            for (const auto& [level, text] : lines_)
                if (level == at || at == spdlog::level::trace) out.push_back(text);
            return out;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(copy_mutex_);
            lines_.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
        }
        void flush_() override {}

    private:
        mutable std::mutex copy_mutex_;
        std::vector<std::pair<spdlog::level::level_enum, std::string>> lines_;
    };
    std::shared_ptr<Sink> sink_;
};

// A simulated Hub on a loopback port for one test.
class RunningHub {
public:
    RunningHub() { started_ = sim.start(); }
    ~RunningHub() { sim.stop(); }
    bool started() const { return started_; }
    std::string url() const { return sim.base_url(); }

    // The requests whose path is exactly this one, in the order received.
    std::vector<hub_sim::RecordedRequest> requests_to(const std::string& path) const {
        std::vector<hub_sim::RecordedRequest> out;
        for (auto& r : sim.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // The requests whose path mentions this text.
    std::size_t requests_mentioning(const std::string& text) const {
        auto all = sim.requests();
        return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path.find(text) != r.path.npos; });
    }

    hub_sim::HubSim sim;

private:
    bool started_ = false;
};

inline session::Credentials credentials_of(const hub_sim::Hand& hand, const std::string& cookie = "") {
    session::Credentials c;
    c.email = hand.email;
    c.cookie = cookie;
    c.hand_id = hand.id;
    c.hand_token = hand.token;
    c.machine_id = hand.machine_id;
    return c;
}

inline std::string status_path(const std::string& operation_id) {
    return "/api/hands/operations/" + operation_id + "/status";
}

}  // namespace velto::ops_test
