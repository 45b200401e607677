// What a check of a parameter block reports: which value is at fault and why.
#pragma once

#include <string>

struct ParamProblem {
    int index = 0;        // position of the value in the block as the stream stores it
    std::string message;  // a sentence naming the value, e.g. "Delay length 0 truncates ..."
};
