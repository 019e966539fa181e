#pragma once
// An httplib server that serves each connection on its own loop so that a handler can see the
// request exactly as it came over the wire (header order, raw names) and can drop the
// connection without answering.

#include <httplib.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hub_sim {

class SocketServer : public httplib::Server {
public:
    // Valid only inside a handler: the header lines of the request being served, as received.
    static std::vector<std::pair<std::string, std::string>> current_wire_headers();
    // Inside a handler: closes the connection; the answer the handler builds is never sent.
    static void drop_current_connection();
    // Inside a handler or a content provider: nothing more is sent, and the connection is reset (RST)
    // once what was sent has left (waited for up to a second).
    static void reset_current_connection();
    // Inside a handler or a content provider: true once the client has closed or reset its end.
    static bool current_peer_closed();

private:
    bool process_and_close_socket(socket_t sock) override;
    bool wait_for_request(socket_t sock) const;
};

}  // namespace hub_sim
