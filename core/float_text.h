// Floats as text for messages and listings.
#pragma once

#include <string>

// The shortest "%g" text (6 to 9 significant digits) that reads back as the same float.
std::string floatText(float value);
