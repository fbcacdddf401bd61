#pragma once
// Parameterised cases print as their name. CTest names each discovered test after what
// GoogleTest prints for its parameter, and a case printed as raw bytes gets a name that changes
// with every build. Put ORVANE_PRINT_CASES_BY_NAME in the namespace of the case types: every
// case type with a `name` member then prints as that name.

#include <concepts>
#include <ostream>
#include <string_view>
#include <type_traits>

namespace orvane_test_cases {

template <class Case>
requires std::is_class_v<Case> && requires(const Case& c) {
    { c.name } -> std::convertible_to<std::string_view>;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace orvane_test_cases

// A using-declaration, so that argument-dependent lookup finds it from the case's namespace;
// it may be repeated in one namespace (test files built together as one unit).
#define ORVANE_PRINT_CASES_BY_NAME using ::orvane_test_cases::PrintTo;
