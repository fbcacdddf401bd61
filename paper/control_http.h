#pragma once
// The loopback HTTP control API of the paper gateway: state as JSON, faults, scripted trades,
// prices and fill policies. Listens on 127.0.0.1 only. Routes are listed in paper/README.md.

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace paper {

class Gateway;

class ControlServer {
  public:
    explicit ControlServer(Gateway& gateway);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its own. Throws when
    // the port cannot be bound.
    void start(unsigned short port);
    void stop();
    unsigned short port() const { return port_; }

  private:
    void routes();

    Gateway& gateway_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    unsigned short port_ = 0;
};

}  // namespace paper
