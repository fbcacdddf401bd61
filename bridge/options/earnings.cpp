/*
 * Finds the next earnings date in two kinds of calendar text, an XML report and event JSON. Each
 * reader walks its tree, picks the nodes that mention earnings and passes their strings to one
 * shared date scan, which drops impossible and past days. The candidates gather in a vector, and
 * the earliest is answered as YYYY-MM-DD. Text that does not parse is handled differently: the
 * report reader scans it whole, the JSON reader answers nothing.
 */
#include "bridge/options/earnings.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <regex>
#include <vector>

#include "bridge/core/text.h"

namespace orvane {

namespace {

// Every date in `text`, left to right, without overlaps, that is a real day and not before
// `today`.
void collect_dates(std::string_view text, Date today, std::vector<Date>& out) {
    // Static, so the pattern is compiled once and not at each call. Each hyphen is optional by
    // itself, and only years 2000 to 2099 match.
    static const std::regex pattern(R"((20\d{2})-?(\d{2})-?(\d{2}))");
    using Iterator = std::regex_iterator<std::string_view::const_iterator>;
    for (Iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        const auto& m = *it;
        const auto date =
            valid_date(std::stoi(m[1].str()), static_cast<unsigned>(std::stoi(m[2].str())),
                       static_cast<unsigned>(std::stoi(m[3].str())));
        // The pattern checks digits, not the calendar: 20250230 matches but is no real day. A date
        // equal to today still counts.
        if (date && *date >= today) out.push_back(*date);
    }
}

// The element's name and its attributes as name=value, joined by blanks.
std::string label_of(const pugi::xml_node& element) {
    // One string for both names and values lets a single search cover them: type="Earnings" on an
    // Event element gives "Event type=Earnings".
    std::string label = element.name();
    label += ' ';
    bool first = true;
    for (const auto& attribute : element.attributes()) {
        if (!first) label += ' ';
        first = false;
        label += attribute.name();
        label += '=';
        label += attribute.value();
    }
    return label;
}

// The text directly inside the element, before its first child element.
std::string own_text(const pugi::xml_node& element) {
    std::string text;
    for (const auto& child : element.children()) {
        // Stopping here leaves the children's text to their own visit, where their own label
        // decides whether it counts.
        if (child.type() == pugi::node_element) break;
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

// Every date in the string values under `node`, at any depth.
void collect_json_dates(const nlohmann::json& node, Date today, std::vector<Date>& out) {
    // Numbers are passed over: 20250117 counts as a quoted string, not as a bare JSON number.
    if (node.is_string()) {
        collect_dates(node.get_ref<const std::string&>(), today, out);
    } else if (node.is_structured()) {
        for (const auto& child : node) collect_json_dates(child, today, out);
    }
}

// One matching key is enough, whatever its value. The event_type key must be spelled exactly so,
// while its value is compared in lower case. Expects an object, which the caller checks first.
bool names_earnings(const nlohmann::json& event) {
    for (const auto& [key, value] : event.items()) {
        if (ascii_lower(key).find("earn") != std::string::npos) return true;
        if (key == "event_type" && value.is_string()) {
            const std::string type = ascii_lower(value.get<std::string>());
            if (type == "wshe_ed" || type.find("earn") != std::string::npos) return true;
        }
    }
    return false;
}

void walk_events(const nlohmann::json& node, Date today, std::vector<Date>& out) {
    if (node.is_object() && names_earnings(node)) {
        collect_json_dates(node, today, out);
        // The dates below this event are already collected, nested ones included; going deeper
        // would only add them again. Objects that do not match are searched further down.
        return;
    }
    if (node.is_structured()) {
        for (const auto& child : node) walk_events(child, today, out);
    }
}

}  // namespace

std::optional<std::string> _next_wsh_earnings(std::string_view events, Date today) {
    // With exceptions turned off, malformed text comes back as a discarded value instead of a
    // throw.
    const auto doc = nlohmann::json::parse(events, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    std::vector<Date> dates;
    walk_events(doc, today, dates);
    if (dates.empty()) return std::nullopt;
    return iso_date(*std::min_element(dates.begin(), dates.end()));
}

std::optional<std::string> _next_earnings(std::string_view calendar, Date today) {
    if (calendar.empty()) return std::nullopt;

    std::vector<Date> dates;
    pugi::xml_document document;
    const auto parsed = document.load_buffer(calendar.data(), calendar.size());
    if (parsed) {
        struct Reader : pugi::xml_tree_walker {
            Date today;
            std::vector<Date>* dates;
            bool for_each(pugi::xml_node& node) override {
                if (node.type() != pugi::node_element) return true;
                const std::string label = label_of(node);
                // True means go on: the children of an element that doesn't match are still
                // visited, while false would end the whole traversal.
                if (ascii_lower(label).find("earn") == std::string::npos) return true;
                for (const auto& attribute : node.attributes()) {
                    collect_dates(attribute.value(), today, *dates);
                }
                collect_dates(own_text(node), today, *dates);
                return true;
            }
        } reader;
        reader.today = today;
        reader.dates = &dates;
        document.traverse(reader);
    } else {
        // With no elements to judge by, any date in the text counts, whether or not earnings are
        // mentioned near it.
        collect_dates(calendar, today, dates);
    }

    if (dates.empty()) return std::nullopt;
    // Dates compare in calendar order. With 20250425 and 2025-01-30 found, and today 2025-01-10,
    // the answer is "2025-01-30".
    return iso_date(*std::min_element(dates.begin(), dates.end()));
}

}  // namespace orvane
