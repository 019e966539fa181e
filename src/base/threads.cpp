#include "base/threads.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace velto::threads {

bool spawn_detached(const std::string& name, std::function<void()> body) {
    try {
        std::thread thread([name, body = std::move(body)] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            body();
        });
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace velto::threads
