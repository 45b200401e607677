#include "core/noise_table.h"

#include <cstdlib>

namespace {

NoiseTable makeNoiseTable() {
    // An unseeded rand() behaves as if seeded with 1; seeding explicitly keeps the table the
    // same when something in the process has drawn from rand() before the first call.
    std::srand(1);
    NoiseTable table;
    for (int32_t& entry : table.values) entry = (std::rand() % 32767) * 2 - 32768;
    return table;
}

}  // namespace

const NoiseTable& noiseTable() {
    static const NoiseTable table = makeNoiseTable();
    return table;
}
