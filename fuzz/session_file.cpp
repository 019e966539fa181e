// session.json: decodes into a stored sign-in or fails; a decoded one encodes and decodes back to the
// same fields.

#include "fuzz_util.hpp"
#include "state/session.hpp"

using namespace velto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto stored = session::decode_stored(fuzz::as_text(data, size));
    if (!stored) return 0;
    auto again = session::decode_stored(session::encode_stored(*stored));
    if (!again) fuzz::broken("an encoded sign-in does not decode");
    const auto& a = stored->credentials;
    const auto& b = again->credentials;
    fuzz::check(again->hub_url == stored->hub_url && a.email.view() == b.email.view() &&
                    a.cookie.view() == b.cookie.view() && a.hand_id.view() == b.hand_id.view() &&
                    a.hand_token.view() == b.hand_token.view() && a.machine_id.view() == b.machine_id.view(),
                "a sign-in changes through encoding");
    (void)a.has_hand_token();
    return 0;
}
