// The remote server's life: starting, restarting and stopping the instance, the LAN addresses it serves,
// one listener per address on the configured port, re-examined every 20 s (2 s while a bind fails), and
// the connections it accepts. Everything runs on the server's own Asio runtime; nothing of Asio shows here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/network.h"
#include "remote/remote_state.h"

namespace corvane::remote {

struct LanAddress {
    platform::NetAddress address;  // with its scope index
    bool hasGateway = false;
    bool operator==(const LanAddress&) const = default;
};

// The private unicast addresses of the adapters that are up (no tunnels, no loopback): IPv4 first, then
// those with a gateway, then by address; repeated addresses once. Empty when the query fails.
std::vector<LanAddress> list_lan_addresses();
// The standard text of the address alone (no zone index).
std::string lan_address_text(const LanAddress& address);

// Stops the running instance, if any, and starts a new one when remote control is enabled (after 1.2 s
// when one was running); with it disabled the status is emptied and an open offer withdrawn.
void restart_remote_server(RemoteUnit& unit);
// Raises the running instance's stop flag and returns at once.
void stop_remote_server(RemoteUnit& unit);
// Ends the runtime now: stops every task and joins its threads (tests; in the program the stop of the
// unit's thread group stops it, and the unit's end joins it).
void shut_down_remote_runtime(RemoteUnit& unit);

}  // namespace corvane::remote
