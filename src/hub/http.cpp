#include "hub/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/secure_wipe.hpp"
#include "base/text.hpp"

namespace velto::http {

namespace {

// libcurl's global state must be set up once per process before the first handle.
bool global_init() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

CURL* as_curl(void* handle) {
    return static_cast<CURL*>(handle);
}

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, CurlSlistDeleter>;

bool append(HeaderList& list, const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    (void)list.release();
    list.reset(next);
    return true;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
    return std::ranges::any_of(headers, [&](const Header& h) { return same_name(h.name, name); });
}

std::string_view trim_ows(std::string_view s) {
    auto is_ows = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
    return s;
}

// What the callbacks collect during one transfer.
struct Transfer {
    const Request* request = nullptr;
    Response response;
    bool headers_complete = false;
    bool body_skipped = false;
    bool body_too_large = false;
    std::span<const std::byte> upload;
    std::size_t upload_offset = 0;
};

bool is_redirect_to_follow(const Response& response) {
    return response.status / 100 == 3 && has_header(response.headers, "Location");
}

// Decided once the final answer's header block is complete; interim and redirect answers go on.
bool wants_body(const Request& request, const Response& response) {
    if (response.status < 200 || is_redirect_to_follow(response)) return true;
    switch (request.read_body) {
        case ReadBody::Always:
            return true;
        case ReadBody::OnSuccess:
            return response.status >= 200 && response.status <= 299;
        case ReadBody::Never:
            return false;
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new status line: an earlier block belonged to a redirect or an interim answer.
        t.response.headers.clear();
        t.response.status = 0;
        t.headers_complete = false;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            long code = 0;
            for (char c : line.substr(space + 1, 3)) {
                if (c < '0' || c > '9') break;
                code = code * 10 + (c - '0');
            }
            t.response.status = code;
        }
        return n;
    }
    if (trim_ows(line).empty()) {
        t.headers_complete = true;
        if (!wants_body(*t.request, t.response)) {
            t.body_skipped = true;
            return 0;  // ends the transfer here
        }
        return n;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t.response.headers.empty()) {
        // An obsolete folded continuation of the previous header.
        auto& last = t.response.headers.back().value;
        last += ' ';
        last += trim_ows(line);
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    t.response.headers.push_back({std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t.response.body.size() + n > max_body_bytes) {
        t.body_too_large = true;
        return 0;  // aborts the transfer
    }
    t.response.body.append(data, n);
    return n;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = std::min(size * count, t.upload.size() - t.upload_offset);
    std::memcpy(buffer, t.upload.data() + t.upload_offset, n);
    t.upload_offset += n;
    return n;
}

// Lets libcurl rewind the upload when it has to send it again (a 307/308 redirect).
int on_seek(void* user, curl_off_t offset, int origin) {
    auto& t = *static_cast<Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > t.upload.size())
        return CURL_SEEKFUNC_CANTSEEK;
    t.upload_offset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

}  // namespace

std::vector<std::string> Response::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& h : headers)
        if (same_name(h.name, name)) values.push_back(h.value);
    return values;
}

void Response::wipe() {
    secure_wipe(body);
    for (auto& h : headers) secure_wipe(h.value);
}

void Client::HandleDeleter::operator()(void* handle) const {
    curl_easy_cleanup(as_curl(handle));
}

Result<Client> Client::create() {
    if (!global_init()) return fail("curl_global_init failed");
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return fail("curl_easy_init failed");
    return Client(handle);
}

Result<Response> Client::perform(const Request& request) {
    CURL* curl = as_curl(handle_.get());
    // A reset keeps the connection cache, so requests of one flow can share a connection.
    curl_easy_reset(curl);

    Transfer t;
    t.request = &request;
    std::array<char, CURL_ERROR_SIZE> error_buffer{};

    HeaderList headers;
    for (const auto& h : request.headers) {
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        if (!append(headers, line)) return fail("out of memory building the request headers");
    }
    // libcurl's own defaults go: an empty value removes a header it would add by itself.
    bool ok = append(headers, "Accept:") && append(headers, "Expect:");
    if (request.method != Method::Get && !has_header(request.headers, "Content-Type"))
        ok = ok && append(headers, "Content-Type:");
    if (!ok) return fail("out of memory building the request headers");

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer.data());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    static const char empty_body[] = "";
    switch (request.method) {
        case Method::Get:
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            break;
        case Method::Post: {
            auto body = request.body.value_or(std::span<const std::byte>{});
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
                             body.empty() ? empty_body : reinterpret_cast<const char*>(body.data()));
            break;
        }
        case Method::Put:
            t.upload = request.body.value_or(std::span<const std::byte>{});
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.upload.size()));
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, &on_read);
            curl_easy_setopt(curl, CURLOPT_READDATA, &t);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &on_seek);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &t);
            break;
    }

    const CURLcode rc = curl_easy_perform(curl);
    // The handle must not keep pointers into this frame for the next request.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (rc == CURLE_OK || t.body_skipped) return std::move(t.response);

    if (t.body_too_large) {
        t.response.body.clear();
        t.response.body_error = Error(fmt::format("response body larger than {} bytes", max_body_bytes));
        return std::move(t.response);
    }
    std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer.data()) : curl_easy_strerror(rc);
    // An answer whose headers arrived but whose body broke off is a read failure, not a lost request;
    // a redirect that could not be followed is still a lost request.
    if (rc != CURLE_TOO_MANY_REDIRECTS && t.headers_complete && t.response.status >= 200 &&
        !is_redirect_to_follow(t.response)) {
        t.response.body_error = Error(std::move(detail));
        return std::move(t.response);
    }
    return fail(std::move(detail));
}

std::string_view reason_phrase(long status) {
    static constexpr std::pair<long, std::string_view> table[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : table)
        if (code == status) return phrase;
    return {};
}

std::string status_with_reason(long status) {
    auto phrase = reason_phrase(status);
    return phrase.empty() ? fmt::format("{}", status) : fmt::format("{} {}", status, phrase);
}

}  // namespace velto::http
