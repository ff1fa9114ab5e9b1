// New globally unique identifiers in their usual Windows text form.
//
// `NewGuidText` gives "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hexadecimal
// digits, from a random (version 4) UUID; nothing when no identifier can be created.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> NewGuidText();

}  // namespace platform
