#pragma once
// The window's own page for a Hub it cannot reach (or that was never set): the address tried, the
// cause in plain words, "重试", and a field for another address. The page talks back over the window's
// script messages; only messages carrying this page's random token count, so no page of the Hub (or a
// frame inside one) can change the address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "base/hub_url.hpp"

namespace velto::frontend::offline {

// Why the page is shown, as far as the engine's error tells.
enum class Cause {
    Placeholder,      // no address was ever set
    NameNotResolved,  // the host name does not resolve
    Refused,          // nothing listens at that address
    TimedOut,
    Unreachable,  // no route to the network or host
    Certificate,  // the secure connection could not be verified
    BlockedPort,  // the web engine never connects to this port (one of other services)
    Other,
};

// The ports web engines refuse outright, whatever answers there: those of other services (mail, file
// sharing, X11 and so on), on the list browsers share.
bool engine_refuses_port(std::uint16_t port);

// Why the engine put a blank page in place of `tried` without reporting a failure.
Cause cause_of_refusal(std::string_view tried);

// The cause for a failed load of `hub`: the placeholder whatever the engine said.
Cause cause_for(const HubUrl& hub, Cause from_engine);

// The cause as a sentence for the user; `detail` (the engine's own words) only for Other.
std::string cause_text(Cause cause, std::string_view detail);

namespace request {
struct Retry {};
struct UseAddress {
    std::string text;  // as typed
};
}  // namespace request
using Request = std::variant<request::Retry, request::UseAddress>;

class Page {
public:
    // A fresh random token.
    Page();
    explicit Page(std::string token) : token_(std::move(token)) {}

    // The whole document. `tried` is the address the window tried to open.
    std::string html(const HubUrl& hub, std::string_view tried, Cause cause, std::string_view detail) const;
    // A message of this page; nothing for any other message (wrong or missing token, other shapes).
    std::optional<Request> read(std::string_view message) const;

private:
    std::string token_;
};

// Checks the typed address as the configuration does and stores it in the user's config.toml; the
// normalised address, or the sentence to show beside the field.
Result<std::string> store_address(std::string_view text);

// The script that shows a sentence under the address field.
std::string show_error_script(std::string_view sentence);

// Text made safe inside an HTML element or attribute.
std::string html_escape(std::string_view text);

}  // namespace velto::frontend::offline
