/*
 * Keeps the message prefix in a function-local static, starting as "trellis", and writes each
 * message after it.
 */
#include "tools/messages.h"

#include <cstdio>

namespace {
// A function-local static is set up on first use, so a message printed during static
// initialisation still gets the "trellis" prefix.
std::string& source() {
    static std::string name = "trellis";
    return name;
}
}  // namespace

void setMessageSource(const std::string& name) { source() = name; }

void printMessage(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", source().c_str(), message.c_str());
}
