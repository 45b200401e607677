/*
 * Formats a float as the shortest %g text that reads back unchanged.
 */
#include "core/float_text.h"

#include <cstdio>
#include <cstdlib>

std::string floatText(float value) {
    char text[32];
    // Nine digits round-trip any finite float; NaN never matches, ending at nine.
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}
