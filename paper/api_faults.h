#pragma once
// Settings of the gateway's API that traders get wrong, switched on by the control API so the
// bridge's self-check can be shown each one: a read-only API and client ids another program
// already holds.

#include <set>

namespace paper {

struct ApiFaults {
    // "Read-Only API" ticked: every order, what-if orders included, is answered with 321.
    bool readOnly = false;
    // Client ids that count as held by a program the gateway has connected elsewhere.
    std::set<int> takenClientIds;
    // Orders still to come before the connection that sends the last of them goes deaf: the
    // rest of what it sends is read and dropped, as by a gateway that stopped reading it
    // half-way through a bracket. 0: off.
    int deafAfterOrders = 0;
};

}  // namespace paper
