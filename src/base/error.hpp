#pragma once
// Errors are values: a user-facing message, an optional cause and a kind that callers test for.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace velto {

enum class ErrorKind { Plain, Kicked };

class Error {
public:
    explicit Error(std::string message, ErrorKind kind = ErrorKind::Plain);
    Error(std::string message, Error cause);

    // The Hub has taken this Hand offline; always recognised by kind, never by text.
    static Error kicked(std::string message);

    // Wraps this error in a new outer message; the kind stays reachable through the chain.
    [[nodiscard]] Error context(std::string outer) const;

    const std::string& message() const { return message_; }
    ErrorKind kind() const { return kind_; }
    const Error* cause() const { return cause_.get(); }

    // The outermost message alone.
    const std::string& outermost() const { return message_; }
    // The whole chain, outermost first, joined by ": ".
    std::string chain() const;

private:
    std::string message_;
    ErrorKind kind_ = ErrorKind::Plain;
    std::shared_ptr<const Error> cause_;
};

bool is_kicked(const Error& error);

template <class T>
using Result = std::expected<T, Error>;
// No "Status" alias on purpose: Xlib defines Status as a macro. Use Result<void>.

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected(std::move(error));
}

// A result that carries one complete Chinese sentence on failure (desktop, launcher, agent).
template <class T>
using Sentence = std::expected<T, std::string>;
inline std::unexpected<std::string> refuse(std::string sentence) {
    return std::unexpected(std::move(sentence));
}
// What could not be done, and why: "无法点击：<reason>".
inline std::unexpected<std::string> refuse(std::string_view doing, const std::string& reason) {
    return refuse(std::string(doing) + "：" + reason);
}

}  // namespace velto
