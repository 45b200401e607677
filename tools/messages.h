// Messages on stderr. Each one starts with the command that prints it ("trellis render: "), so
// that a line in a script's log or an editor's error list says where it came from.
#pragma once

#include <string>

// The name that starts each message from now on; "trellis" until a command runs.
void setMessageSource(const std::string& name);

// Prints "SOURCE: message" and a line end on stderr.
void printMessage(const std::string& message);
