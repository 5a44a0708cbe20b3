#include "platform/network/AvahiHostName.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>

namespace tarvo::network {

namespace {

void ignoreStateChange(AvahiClient*, AvahiClientState, void*) {
}

} // namespace

std::optional<std::string> AvahiHostName::current() {
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (poll == nullptr) {
        return std::nullopt;
    }
    int error = 0;
    // Without flags the client fails at once when no daemon runs, and it has
    // fetched the host name by the time it returns.
    AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0),
                                           ignoreStateChange, nullptr, &error);
    std::optional<std::string> name;
    if (client != nullptr) {
        if (const char* text = avahi_client_get_host_name(client); text != nullptr && *text) {
            name = text;
        }
        avahi_client_free(client);
    }
    avahi_simple_poll_free(poll);
    return name;
}

} // namespace tarvo::network
