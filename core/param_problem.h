// What a check of a parameter block reports: which value is at fault and why. A terse build
// (TRELLIS_TERSE, the player's) keeps only which: the sentence is never formatted there, so no
// text or formatting code reaches it.
#pragma once

#ifndef TRELLIS_TERSE
#include <string>
#endif

struct ParamProblem {
    int index = 0;  // position of the value in the block as the stream stores it
#ifdef TRELLIS_TERSE
    static constexpr const char* message = "";  // never formatted
#else
    std::string message;  // a sentence naming the value, e.g. "Delay length 0 truncates ..."
#endif

    // Records the value at `at`; describe() returns the sentence. Returns false, so that a check
    // can end with `return problem.set(...)`.
    template <typename Describe>
    bool set(int at, [[maybe_unused]] Describe&& describe) {
        index = at;
#ifndef TRELLIS_TERSE
        message = describe();
#endif
        return false;
    }
};
