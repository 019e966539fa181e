#pragma once
// A small blocking HTTP client on libcurl: one easy handle per client, no cookie engine, no
// headers of its own, redirects followed up to a limit, a total time-out per request, and every
// header line of the final response kept in order.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velto::http {

struct Header {
    std::string name;
    std::string value;
};

enum class Method { Get, Post, Put };

// Which answers have their body read. An unread body is not waited for: the transfer ends with the
// header block, so a slow or endless body cannot hold the caller.
enum class ReadBody { Always, OnSuccess, Never };

struct Request {
    Method method = Method::Get;
    std::string url;
    // Sent exactly as given; nothing else is added but Host and Content-Length.
    std::vector<Header> headers;
    // Absent: no body (a POST then carries Content-Length: 0).
    std::optional<std::span<const std::byte>> body;
    std::chrono::milliseconds timeout{20'000};
    // OnSuccess: only a 2xx answer's body is read.
    ReadBody read_body = ReadBody::Always;
};

struct Response {
    long status = 0;
    // The final response's header lines in the order received (intermediate redirects dropped).
    std::vector<Header> headers;
    std::string body;
    // Set when the status line and headers arrived but the body could not be read completely.
    std::optional<Error> body_error;

    // Every value of one header, names compared ignoring ASCII case.
    std::vector<std::string> header_values(std::string_view name) const;
    // Overwrites body and header values, for answers that carry secrets.
    void wipe();
};

// Redirects followed in a row before the request fails as a transport error.
inline constexpr long max_redirects = 4;
// Largest body kept in memory; a longer one is a read failure rather than an exhausted process.
inline constexpr std::size_t max_body_bytes = 64u << 20;

class Client {
public:
    // Fails only when libcurl cannot give a handle.
    static Result<Client> create();

    // A transport failure (connection, TLS, time-out, redirect limit) is the error; every
    // status, 4xx and 5xx included, is a response.
    Result<Response> perform(const Request& request);

private:
    struct HandleDeleter {
        void operator()(void* handle) const;
    };
    explicit Client(void* handle) : handle_(handle) {}
    std::unique_ptr<void, HandleDeleter> handle_;
};

// The standard reason phrase of a status code; empty when the code has none.
std::string_view reason_phrase(long status);
// "500 Internal Server Error"; the number alone for codes without a standard phrase.
std::string status_with_reason(long status);

inline std::span<const std::byte> as_bytes(std::string_view text) {
    return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

}  // namespace velto::http
