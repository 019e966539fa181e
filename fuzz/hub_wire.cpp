// The Hub's answers: the first byte picks the decoder, the rest is the body. Every decoder answers a
// record or an error; a decoded pull keeps only well-formed operations.

#include <string_view>

#include "fuzz_util.hpp"
#include "hub/wire.hpp"

using namespace velto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char which = static_cast<char>(data[0]);
    std::string_view body = fuzz::as_text(data + 1, size - 1);
    switch (which) {
        case 'o':
            (void)hub::decode_ok(body);
            break;
        case 'r':
            if (auto r = hub::decode_register(body); r && r->token) (void)r->token->view();
            break;
        case 'p':
            if (auto r = hub::decode_pull(body)) {
                for (const auto& item : r->items) {
                    fuzz::check(!item.payload || !item.payload->is_null(), "a null payload reads as absent");
                    // An item written back from its fields decodes to the same fields.
                    json::Json written = {
                        {"id", item.id}, {"status", item.status}, {"kind", item.kind}, {"title", item.title}};
                    auto again = hub::decode_operation(std::move(written));
                    fuzz::check(again && again->id == item.id && again->status == item.status &&
                                    again->kind == item.kind && again->title == item.title,
                                "an operation written back decodes differently");
                }
            }
            break;
        case 'm':
            (void)hub::decode_me(body);
            break;
        case 's':
            (void)hub::decode_presign(body);
            break;
        default:
            // Any other first byte: the item reader on a parsed body.
            if (auto doc = json::parse_strict(body)) (void)hub::decode_operation(std::move(*doc));
            break;
    }
    return 0;
}
