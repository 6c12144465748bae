#pragma once
// A row of a table of cases: its name (the test's), what goes in and what should come out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace msgview::test {

template <typename In, typename Out = In>
struct TableCase {
  const char* name;
  In in;
  Out out;
};

template <typename In, typename Out>
void PrintTo(const TableCase<In, Out>& c, std::ostream* os) {
  *os << c.name;
}

// For INSTANTIATE_TEST_SUITE_P: each test named after its row.
inline constexpr auto kRowName = [](const auto& test) { return std::string(test.param.name); };

}  // namespace msgview::test
