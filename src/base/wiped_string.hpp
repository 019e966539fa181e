#pragma once
// A text whose every buffer is overwritten with zero bytes before it is released:
// on destruction, after being moved from, and when an assignment replaces its storage.

#include <string>
#include <string_view>

#include "base/secure_wipe.hpp"

namespace velto {

class WipedString {
public:
    WipedString() = default;
    WipedString(std::string_view text) { value_.assign(text.data(), text.size()); }  // NOLINT: implicit on purpose
    explicit WipedString(std::string&& text) noexcept : value_(std::move(text)) { secure_wipe(text); }
    WipedString(const char* text) : WipedString(std::string_view(text)) {}  // NOLINT
    WipedString(const WipedString& other) : WipedString(std::string_view(other.value_)) {}
    WipedString(WipedString&& other) noexcept : value_(std::move(other.value_)) { other.wipe(); }
    WipedString& operator=(const WipedString& other) {
        if (this != &other) assign(other.value_);
        return *this;
    }
    WipedString& operator=(WipedString&& other) noexcept {
        if (this != &other) {
            wipe();
            value_.swap(other.value_);
            other.wipe();
            other.value_.clear();
        }
        return *this;
    }
    WipedString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    WipedString& operator=(const char* text) { return *this = std::string_view(text); }
    WipedString& operator=(const std::string& text) { return *this = std::string_view(text); }
    ~WipedString() { wipe(); }

    // Replaces the text; the old buffer is wiped whether or not it is reused.
    void assign(std::string_view text) {
        std::string fresh;
        fresh.reserve(text.size());
        fresh.assign(text.data(), text.size());
        wipe();
        value_.swap(fresh);
        secure_wipe(fresh);
    }

    const std::string& str() const { return value_; }
    std::string_view view() const { return value_; }
    bool empty() const { return value_.empty(); }
    bool operator==(const WipedString& other) const { return value_ == other.value_; }

    // Overwrites the whole allocated buffer (capacity, not size) and empties the text.
    void wipe() noexcept { secure_wipe(value_); }

private:
    std::string value_;
};

}  // namespace velto
