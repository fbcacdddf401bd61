#include "tests/e2e/support/rig.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>

namespace orvane::e2e {

namespace fs = std::filesystem;

namespace {

constexpr Seconds kStartTimeout{20};

std::string random_token() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    // sizeof counts the closing NUL: 62 characters give 63, and 63 - 2 = 61 is the last valid
    // index.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string token = "e2e-";
    for (int i = 0; i < 28; ++i) token += kChars[pick(device)];
    return token;
}

// Steps back over count + 1 newlines, as the first one found is the newline that ends the text.
// For "a\nb\nc\n" and a count of 2 it stops at the newline after "a" and returns "b\nc\n". Text
// with fewer lines comes back whole.
std::string last_lines(const std::string& text, std::size_t count) {
    std::size_t pos = text.size();
    for (std::size_t n = 0; n <= count && pos > 0; ++n) {
        pos = text.rfind('\n', pos - 1);
        if (pos == std::string::npos) return text;
    }
    return text.substr(pos + 1);
}

}  // namespace

Rig::Rig(const std::string& label) : token_(random_token()) {
    std::string safe = label;
    for (char& c : safe) {
        // The label becomes part of a folder name, so "fill/late order" turns into
        // "fill-late-order". The cast is needed because isalnum() is undefined for negative char
        // values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    }
    std::string pattern = (fs::temp_directory_path() / ("orvane-e2e-" + safe + "-XXXXXX")).string();
    // mkdtemp() replaces the XXXXXX inside pattern itself, which is why dir_ is set from it only
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    dir_ = pattern;
}

Rig::~Rig() {
    // The bridge stops first, while the two programs it talks to are still up. Any pointer may be
    // null when a run was only partly started. The folder goes last, since the programs write into
    // it.
    if (bridge_) bridge_->stop();
    if (standin_) standin_->stop();
    if (paper_) paper_->stop();
    // ORVANE_E2E_KEEP=1 keeps every run's folder, passed or not, to read what went on.
    const char* keep_all = std::getenv("ORVANE_E2E_KEEP");
    // Unset, empty and "0" all mean no; any other value keeps the folder.
    if (!keep_ && !(keep_all && *keep_all && std::string(keep_all) != "0")) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

// The scenario is taken by value, so adding the date leaves the caller's object alone. A date the
// scenario already names wins.
void Rig::start_paper(Json scenario) {
    if (!scenario.contains("date")) scenario["date"] = kScenarioDate;
    const fs::path file = dir_ / "scenario.json";
    write_file(file, scenario.dump(2));
    paper_ = std::make_unique<Process>(
        "paper-gateway", PAPER_GATEWAY_PROGRAM,
        std::vector<std::string>{"--port", "0", "--control-port", "0", "--scenario", file.string()},
        dir_);
    paper_->start();
    gateway_port_ = port_from_line(paper_->wait_for_out_line("listening on ", kStartTimeout));
    // Each wait reads the output from its beginning, so the two lines may be printed in either
    // order.
    const int control = port_from_line(paper_->wait_for_out_line("control on ", kStartTimeout));
    paper_control_ = std::make_unique<PaperControl>(control);
}

void Rig::start_standin() {
    standin_ = std::make_unique<Process>(
        "orvane-standin", ORVANE_STANDIN_PROGRAM,
        std::vector<std::string>{"--port", "0", "--token", token_, "--record",
                                 (dir_ / "service-record.jsonl").string()},
        dir_);
    standin_->start();
    service_port_ = port_from_line(standin_->wait_for_out_line("listening on ", kStartTimeout));
    service_control_ = std::make_unique<StandinControl>(service_port_);
}

// Needs start_paper() and start_standin() to have run, because both ports are still 0 before that.
void Rig::start_bridge(bool verbose) {
    const fs::path config = dir_ / "bridge.json";
    write_file(config, Json{{"apiBase", "http://127.0.0.1:" + std::to_string(service_port_)},
                            {"token", token_},
                            {"host", "127.0.0.1"},
                            {"port", gateway_port_},
                            {"clientId", kBridgeClientId}}
                           .dump(2));
    // Owner-only, as the app writes it and as the bridge asks of a hand-written one.
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    std::vector<std::string> args{"--config", config.string()};
    if (verbose) args.push_back("--verbose");
    bridge_ =
        std::make_unique<Process>("orvane-bridge", ORVANE_BRIDGE_PROGRAM, std::move(args), dir_);
    bridge_->start();
}

bool Rig::wait_connected(Seconds timeout) {
    // The match is on the exact log text; if the bridge words it differently, start_all() throws
    // after its timeout.
    return bridge_->wait_for_err("Connected to IB Gateway", timeout);
}

void Rig::start_all(Json scenario, const Json& watch) {
    start_paper(std::move(scenario));
    start_standin();
    // Set before the bridge starts, or its first fetch could get a different answer.
    if (!watch.is_null()) service().set_watch(watch);
    start_bridge();
    if (!wait_connected(kStartTimeout)) {
        throw std::runtime_error("the bridge did not connect to the paper gateway");
    }
}

Json Rig::tracked() const {
    std::error_code ec;
    if (!fs::exists(state_file(), ec)) return Json::array();
    const std::string text = read_file(state_file());
    const auto end = text.find('\n');
    // One newline at the very end is allowed: "[]\n" passes, while "[]\n[]" throws.
    if (end != std::string::npos && end + 1 < text.size()) {
        throw std::runtime_error("the state file holds more than one line: " + text);
    }
    // With exceptions off, bad JSON gives a discarded value, which is no array, so the check below
    // reports it together with the text.
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_array()) throw std::runtime_error("the state file is not an array: " + text);
    return parsed;
}

Json Rig::tracked_order(std::int64_t orderId) const {
    for (const Json& record : tracked()) {
        // A record without an orderId counts as -1 and so matches no real order.
        if (record.value("orderId", std::int64_t{-1}) == orderId) return record;
    }
    return Json();
}

// Does not itself keep the folder: the first line holds only if the caller also calls keep() or
// the environment asks for it.
std::string Rig::diagnosis() {
    std::ostringstream out;
    out << "run folder kept: " << dir_.string() << "\n";
    // Goes over pointers to the unique_ptrs, which cannot be copied into the list; programs not
    // started are skipped.
    for (const auto* p : {&paper_, &standin_, &bridge_}) {
        if (*p) out << (*p)->name() << ": " << (*p)->describe() << "\n";
    }
    if (bridge_) {
        out << "last lines of " << bridge_->err_path().string() << ":\n"
            << last_lines(bridge_->err_all(), 40);
    }
    return out.str();
}

}  // namespace orvane::e2e
