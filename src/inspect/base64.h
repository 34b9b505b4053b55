#pragma once
#include <string>
#include <string_view>

namespace sorvane::inspect {

// RFC 4648 base64, standard alphabet, padded with "=". Pure.
std::string base64_encode(std::string_view bytes);

}  // namespace sorvane::inspect
