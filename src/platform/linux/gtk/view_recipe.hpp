#pragma once
// What a web view is built from, kept so that it can be built again.

#include <functional>

#include "base/hub_url.hpp"
#include "frontend/events.hpp"

namespace velto::gtk {

// Whether the client is signed in now; asked on the UI thread at each navigation decision.
using SignedInQuery = std::function<bool()>;

struct ViewRecipe {
    HubUrl hub_url;
    SignedInQuery signed_in;
    frontend::EventSink sink;
    bool is_signed_in() const { return signed_in && signed_in(); }
};

}  // namespace velto::gtk
