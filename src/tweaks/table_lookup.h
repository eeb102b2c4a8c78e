#pragma once
// Look-ups in a mechanism's own table of tweaks: rows with an `id` member, one row per tweak,
// written as a built-in array or a std::array.

#include <array>
#include <cstddef>
#include <ranges>
#include <span>
#include <string_view>

namespace kite {

// The identifiers of a table of tweaks, in row order.
template <class Row, std::size_t N>
constexpr std::array<std::string_view, N> ids_of(std::span<const Row, N> table) {
  std::array<std::string_view, N> ids{};
  for (std::size_t i = 0; i < N; ++i) ids[i] = table[i].id;
  return ids;
}
template <class Row, std::size_t N>
constexpr std::array<std::string_view, N> ids_of(const Row (&table)[N]) {
  return ids_of(std::span<const Row, N>(table));
}
template <class Row, std::size_t N>
constexpr std::array<std::string_view, N> ids_of(const std::array<Row, N>& table) {
  return ids_of(std::span<const Row, N>(table));
}

// The first row of a table of tweaks for this identifier; nullptr when it has none.
template <class Table>
constexpr const std::ranges::range_value_t<Table>* find_row(const Table& table, std::string_view id) {
  for (const auto& row : table) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace kite
