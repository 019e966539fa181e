#pragma once
// Private to the simulator: answer bodies made of runs of repeated text, so that megabytes of
// padding or a million levels of nesting are produced while sending rather than held in memory, and
// the faulty ways of sending them (Fault::delivery).

#include <cstddef>
#include <string>
#include <vector>

#include "hub_sim/hub_sim.hpp"
#include "hub_sim/util.hpp"

namespace hub_sim::internal {

struct State;

class Body {
public:
    Body() = default;
    explicit Body(std::string text) { add(std::move(text)); }

    // Appends `times` copies of the text.
    Body& add(std::string text, std::size_t times = 1);
    std::size_t size() const { return size_; }
    // A single text said once, or nothing: what Response::set_content takes as it is.
    bool is_plain() const { return runs_.empty() || (runs_.size() == 1 && runs_.front().times == 1); }
    std::string plain() const { return runs_.empty() ? std::string() : runs_.front().text; }
    // Copies up to n bytes from offset on into out; how many.
    std::size_t copy(std::size_t offset, char* out, std::size_t n) const;

private:
    struct Run {
        std::string text;
        std::size_t times;
    };
    std::vector<Run> runs_;
    std::size_t size_ = 0;
};

// {"ok":true,"pad":"xxx…"}, `bytes` long (longer when too short for the frame).
Body huge_body(std::size_t bytes);

// The JSON text with the value at fault.nest_at wrapped in fault.nest_depth arrays or objects; the
// text as it is when it is not JSON or the place cannot be reached.
Body nest(const std::string& json, const Fault& fault);

// Puts the body in the answer, to be sent as fault.delivery says. An empty body cannot be cut: Reset,
// Truncate and Stall then act on the connection before the answer is sent.
void deliver(State& s, Res& res, Body body, const std::string& content_type, const Fault& fault);

}  // namespace hub_sim::internal
