// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rows of the tables of parameterised GoogleTest tests, named by their field "name": they print
// as their name, so that failures stay readable, and RowName names each test after its row.
//
// GoogleTest finds PrintTo by the row's namespace: rows declared inside a namespace bring it in
// with `using ::PrintTo;` there.

#include <concepts>
#include <ostream>
#include <string>

template <class Row>
concept NamedRow = requires(const Row& row)
{
    {
        row.name
        } -> std::convertible_to<const char*>;
};

template <NamedRow Row> void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// The last argument of INSTANTIATE_TEST_SUITE_P: each test is named after its row.
struct RowName
{
    template <class Info> std::string operator()(const Info& info) const
    {
        return std::string(info.param.name);
    }
};
