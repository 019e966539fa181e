#include "base/error.hpp"

namespace velto {

Error::Error(std::string message, ErrorKind kind) : message_(std::move(message)), kind_(kind) {}

Error::Error(std::string message, Error cause)
    : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

Error Error::kicked(std::string message) {
    return Error(std::move(message), ErrorKind::Kicked);
}

Error Error::context(std::string outer) const {
    return Error(std::move(outer), *this);
}

std::string Error::chain() const {
    std::string text = message_;
    for (const Error* e = cause(); e != nullptr; e = e->cause()) {
        text += ": ";
        text += e->message();
    }
    return text;
}

bool is_kicked(const Error& error) {
    for (const Error* e = &error; e != nullptr; e = e->cause())
        if (e->kind() == ErrorKind::Kicked) return true;
    return false;
}

}  // namespace velto
