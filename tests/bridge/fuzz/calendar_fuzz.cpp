// Fuzz target: calendar reports of any shape. Reading one ends in a date or in none, never a
// crash; a date found is a real day, written YYYY-MM-DD, today or later, and the same text
// always gives the same answer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/options/earnings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr orvane::Date today{year{2026}, month{12}, day{14}};
    const auto next = orvane::_next_earnings(text, today);
    if (next != orvane::_next_earnings(text, today)) std::abort();
    if (!next) return 0;
    if (next->size() != 10 || (*next)[4] != '-' || (*next)[7] != '-') std::abort();
    const std::string digits = next->substr(0, 4) + next->substr(5, 2) + next->substr(8, 2);
    const auto date = orvane::date_of_digits(digits);
    if (!date || *date < today) std::abort();
    return 0;
}
