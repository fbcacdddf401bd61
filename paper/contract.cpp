/*
 * Turns contract values into text and back: fill modes as words, option symbols in OCC form, the
 * multiplier as a number, ids from a key. The functions keep no state, and the two parsers return
 * false on text they cannot read.
 */
#include "paper/contract.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace paper {

const char* to_string(FillPolicy::Mode mode) {
    switch (mode) {
        case FillPolicy::Mode::Immediate:
            return "immediate";
        case FillPolicy::Mode::Partial:
            return "partial";
        case FillPolicy::Mode::Never:
            return "never";
        case FillPolicy::Mode::Reject:
            return "reject";
    }
    return "immediate";
}

// Matching is exact, case included; an unknown word leaves `out` as it was.
bool parse_fill_mode(const std::string& text, FillPolicy::Mode& out) {
    if (text == "immediate")
        out = FillPolicy::Mode::Immediate;
    else if (text == "partial")
        out = FillPolicy::Mode::Partial;
    else if (text == "never")
        out = FillPolicy::Mode::Never;
    else if (text == "reject")
        out = FillPolicy::Mode::Reject;
    else
        return false;
    return true;
}

double Instrument::multiplier() const {
    const std::string& m = details.contract.multiplier;
    if (m.empty()) return 1.0;
    char* end = nullptr;
    const double v = std::strtod(m.c_str(), &end);
    // Text with no leading number, a zero or a negative value counts as 1, so a caller can
    // multiply without a check.
    return (end != m.c_str() && v > 0) ? v : 1.0;
}

std::string occ_symbol(const std::string& root, const std::string& yyyymmdd, char right,
                       double strike) {
    std::string out = root;
    if (out.size() < 6) out.append(6 - out.size(), ' ');
    out += yyyymmdd.substr(2, 6);
    out += right;
    char buf[16];
    // Rounded, not cut: a product of 4349.999 has to print as 4350. Strike 412.5 becomes 00412500.
    std::snprintf(buf, sizeof buf, "%08lld", static_cast<long long>(std::llround(strike * 1000)));
    out += buf;
    return out;
}

bool parse_occ_symbol(const std::string& text, OccParts& out) {
    std::size_t i = 0;
    while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z') ++i;
    if (i == 0 || i > 6) return false;
    out.root = text.substr(0, i);
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Six date digits, the right and eight strike digits; out.root is already written when this
    // fails.
    if (text.size() - i != 15) return false;
    for (std::size_t k = 0; k < 15; ++k) {
        const char c = text[i + k];
        if (k == 6) {
            if (c != 'C' && c != 'P') return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    const int yy = std::atoi(text.substr(i, 2).c_str());
    // 261218 gives 20261218: years are read as 20yy.
    out.expiration = std::to_string(2000 + yy) + text.substr(i + 2, 4);
    out.right = text[i + 6];
    out.strike = std::atoll(text.substr(i + 7, 8).c_str()) / 1000.0;
    return true;
}

ConId stable_con_id(const std::string& key) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Ids run from 100000000 to 899999999.
    return static_cast<ConId>(100000000 + h % 800000000);
}

}  // namespace paper
