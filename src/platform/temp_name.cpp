/*
 * Generates names for temporary files and recognises them again; both functions use the same
 * prefix, length and alphabet, so each generated name passes the check.
 */
#include "platform/temp_name.h"

#include <random>
#include <string_view>

#include "platform/files.h"

namespace sorvane::platform {
namespace {

constexpr std::string_view temp_prefix = ".tmp";
constexpr std::size_t temp_random_chars = 6;
constexpr std::string_view temp_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string detail::random_temp_name() {
  // One generator per thread, seeded at its first use, needs no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, temp_alphabet.size() - 1);
  std::string name(temp_prefix);
  for (std::size_t i = 0; i < temp_random_chars; ++i) name.push_back(temp_alphabet[pick(rng)]);
  return name;
}

bool is_temp_file_name(std::string_view name) {
  // The length must be exactly 4 + 6 = 10: ".tmpAb3dE9" passes, ".tmpAb3" and ".tmpAb3-E9" do not.
  if (name.size() != temp_prefix.size() + temp_random_chars || !name.starts_with(temp_prefix)) return false;
  return name.substr(temp_prefix.size()).find_first_not_of(temp_alphabet) == std::string_view::npos;
}

}  // namespace sorvane::platform
