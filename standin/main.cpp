// orvane-standin: a loopback stand-in for the Orvane service, for tests and the demo.
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "standin/script.h"
#include "standin/server.h"
#include "standin/standin.h"
#include "standin/token.h"

namespace {

using namespace orvane::standin;

struct Options {
    int port = 0;
    std::string token;
    std::string token_file;
    std::string script;
    std::string record;
    bool verbose = false;
};

// A token file takes precedence over a token given directly. Loose file permissions bring a
// warning on stderr and do not stop the start.
std::string resolve_token(const Options& options) {
    if (!options.token_file.empty()) {
        if (readable_by_others(options.token_file)) {
            std::cerr << "orvane-standin: warning: token file " << options.token_file
                      << " is readable by other users (chmod 600 it)\n";
        }
        return read_token_file(options.token_file);
    }
    if (options.token.empty()) throw std::runtime_error("the token must not be empty");
    return options.token;
}

int serve(const Options& options) {
    // Block the stop signals before any thread exists, so every thread inherits the mask and
    // only the waiter below ever sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Token, script and record file are dealt with before the port is bound. An exception from one
    // of them reaches main, which prints it and exits with 1 before the "listening" line has
    // appeared.
    Standin standin(resolve_token(options));
    if (!options.script.empty()) standin.load(load_script(options.script));
    if (!options.record.empty()) standin.record().append_to_file(options.record);

    HttpServer server(standin);
    if (options.verbose) {
        server.on_request([](const std::string& method, const std::string& path, int status) {
            std::fprintf(stderr, "orvane-standin: %s %s -> %d\n", method.c_str(), path.c_str(),
                         status);
        });
    }
    // Binding comes before the printout because with --port 0 the real port is known only now. A
    // test can read it from this line.
    const int port = server.bind(options.port);
    std::printf("listening on %s:%d\n", kHost, port);
    // stdout is normally fully buffered when it goes to a pipe. Without the flush, a parent
    // process waiting for the line could wait until this one exits.
    std::fflush(stdout);

    // sigwait needs the signals blocked, as done above, and takes the pending one without running
    // a handler. stop() is thus called from an ordinary thread, free of the limits on what a
    // signal handler may call, and makes run() return on the main thread.
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        server.stop();
    });
    server.run();
    // run() also ends without a signal when listening fails; wake the waiter in that case.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The waiter uses `server` and `stop_signals` by reference, so it must end before they leave
    // scope. Destroying a thread that is still joinable would also terminate the process.
    waiter.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Loopback stand-in for the Orvane service: serves queued commands and a watch "
        "list under /ib/bridge, records every request, injects faults on command."};
    Options options;
    app.add_option("--port", options.port, "port on 127.0.0.1; 0 picks a free one")
        ->required()
        ->check(CLI::Range(0, 65535));
    auto* token = app.add_option("--token", options.token,
                                 "bridge token the requests must carry (visible in ps; prefer "
                                 "--token-file)");
    auto* token_file =
        app.add_option("--token-file", options.token_file, "file holding the bridge token")
            ->check(CLI::ExistingFile);
    // Rules out giving both options. Giving neither is still accepted by the parser and is caught
    // by the check after it.
    token->excludes(token_file);
    app.add_option("--script", options.script, "JSON script: commands, watch, faults at start")
        ->check(CLI::ExistingFile);
    // Has no ExistingFile check, since append_to_file creates the file when needed.
    app.add_option("--record", options.record, "append every recorded request to this file");
    app.add_flag("--verbose", options.verbose, "log one line per service request on stderr");
    CLI11_PARSE(app, argc, argv);

    // Tests for empty texts, so --token "" ends here too. Exit code 2 marks this usage error, 1 a
    // failure in serve and 0 a normal stop.
    if (options.token.empty() && options.token_file.empty()) {
        std::cerr << "orvane-standin: one of --token or --token-file is required\n";
        return 2;
    }
    try {
        return serve(options);
    } catch (const std::exception& e) {
        std::cerr << "orvane-standin: " << e.what() << "\n";
        return 1;
    }
}
