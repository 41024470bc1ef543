#pragma once

#include <string>

namespace ovelmere {

// A fresh random (version 4) UUID in its 36-character text form.
std::string newUuidText(bool upperCase = true);

}  // namespace ovelmere
