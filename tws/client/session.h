#pragma once
// One TCP connection of a Client (private to the client's sources): the socket and what waits
// to be written. The reader and writer coroutines hold it by shared pointer and stop as soon as
// `open` is false, before touching the client, so a closed session never acts on a newer one.

#include <asio/ip/tcp.hpp>
#include <deque>
#include <string>

#include "tws/client/client.h"

namespace tws {

struct Client::Session {
    explicit Session(const asio::any_io_executor& executor) : socket(executor) {}

    asio::ip::tcp::socket socket;
    std::deque<std::string> outbox;  // whole frames, sent in order
    bool writing = false;
    // The outbox's first entry is the rest of a frame whose start went out directly (and was
    // counted against the message rate then).
    bool partialFront = false;
    bool open = true;
    std::string peer;     // "host:port", for texts
    std::string failure;  // why the gateway refused or dropped us, once known
    int failureCode = 0;
    // How far the attempt got: a deadline met with the socket accepted and no hello is a
    // gateway that is not ready to talk (its login screen), not one that is away.
    bool accepted = false;
    bool greeted = false;
};

}  // namespace tws
