#include "core/noise_table.h"

#include <cstdlib>

#include "core/float_math.h"

namespace {

bool fillNoiseTable(NoiseTable& table) {
    // An unseeded rand() behaves as if seeded with 1; seeding explicitly keeps the table the
    // same when something in the process has drawn from rand() before the first call.
    std::srand(1);
    for (int i = 0; i < kNoiseTableSize; ++i) {
        table.values[i] = (std::rand() % 32767) * 2 - 32768;
        table.levels[i] = r(static_cast<double>(table.values[i]) / 32767.0);
    }
    return true;
}

}  // namespace

const NoiseTable& noiseTable() {
    // Filled in place: the table is too large to pass through the stack.
    static NoiseTable table;
    static const bool filled = fillNoiseTable(table);
    (void)filled;
    return table;
}
