#pragma once

#include "platform/network/WiFiInterface.h"

namespace tarvo::network {

// The machine's Wi-Fi as NetworkManager manages it, over its D-Bus API. The
// default interface is NetworkManager's first Wi-Fi device; without
// NetworkManager on the system bus there is none.
class NetworkManagerWiFiClient : public WiFiClient {
public:
    std::shared_ptr<WiFiInterface> interface() override;
};

} // namespace tarvo::network
