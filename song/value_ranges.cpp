#include "song/value_ranges.h"

#include <cmath>

#include "core/float_text.h"
#include "effects/effect_types.h"
#include "nodes/node_types.h"

namespace {

// By name: a name means the same thing wherever it appears, but for the compressor's attack
// and release (below).
constexpr ValueRange kRanges[] = {
    // Node parameters.
    {"octave", -10.0f, 10.0f},
    {"semitone", -48.0f, 48.0f},
    {"fine", -100.0f, 100.0f},
    {"amplitude", -4.0f, 4.0f},
    {"phase", -1000.0f, 1000.0f},
    {"rate", 0.0f, 2000.0f},
    {"drive", 0.0f, 2.0f},
    {"blend", 0.0f, 1.0f},
    // Above about 1.4 the cutoff passes half the sample rate; near 0 the high-pass kinds have
    // their poles on the unit circle.
    {"cutoff", 0.005f, 1.4f},
    {"resonance", 0.05f, 10.0f},
    {"inputGain", 0.0f, 8.0f},
    {"mix", 0.0f, 1.0f},
    {"shelfGain", 0.0f, 16.0f},
    {"attack", 1.0f, 2646000.0f},  // one sample to a minute
    {"decay", 1.0f, 2646000.0f},
    {"release", 1.0f, 2646000.0f},
    {"peak", 0.0f, 4.0f},
    {"sustain", 0.0f, 4.0f},
    {"level", -4.0f, 4.0f},
    {"period", 1.0f, 44100.0f},
    {"share", 0.0f, 1.0f},
    // Effect parameters.
    {"dry", 0.0f, 1.0f},
    {"length", 1.0f, 176400.0f},
    {"tap1Position", 0.0f, 1.0f},
    {"tap2Position", 0.0f, 1.0f},
    {"tap3Position", 0.0f, 1.0f},
    {"tap4Position", 0.0f, 1.0f},
    {"tap1Weight", -1.0f, 1.0f},
    {"tap2Weight", -1.0f, 1.0f},
    {"tap3Weight", -1.0f, 1.0f},
    {"tap4Weight", -1.0f, 1.0f},
    {"feedback", -0.999f, 0.999f},
    {"smoothing", 0.0f, 1.0f},
    {"mode", 0.0f, 1.0f},
    {"gain", 0.0f, 4.0f},
    {"pan", 0.0f, 1.0f},
    // Channels and envelope templates.
    {"volume", 0.0f, 1.0f},
    {"send", 0.0f, 1.0f},
    {"attackRate", 0.0f, INFINITY},  // an infinite rate is an instant step
    {"decayRate", 0.0f, INFINITY},
    {"releaseRate", 0.0f, INFINITY},
};

// Compressor attack and release are shares per sample, not times.
constexpr ValueRange kCompressorTimes{"attack", 0.0f, 2.0f};

class Checker {
public:
    explicit Checker(std::vector<RangeWarning>& out) : out_(out) {}

    void check(const LoadPlace& place, const std::string& where, const ValueRange* range, const char* name,
               float value) {
        if (range == nullptr) return;
        if (value >= range->low && value <= range->high) return;  // NaN fails both
        out_.push_back({place, where,
                        std::string(name) + " " + floatText(value) + " is outside " + floatText(range->low) + ".." +
                            floatText(range->high)});
    }

    void checkTree(const Node* node, LoadPlace place, int instrument, int& index) {
        if (node == nullptr || node->type == NodeType::Terminal) return;
        const NodeTypeInfo& info = nodeTypeInfo(node->type);
        place.node = index++;
        const std::string where = "instrument " + std::to_string(instrument) + ", node " +
                                  std::to_string(place.node) + " (" + info.name + ")";
        for (const NodeParamInfo& param : info.params) {
            if (param.derived) continue;
            place.param = param.position;
            check(place, where, valueRange(param.name), param.name, node->params[param.slot]);
        }
        place.param = -1;
        checkTree(node->inputA, place, instrument, index);
        checkTree(node->inputB, place, instrument, index);
    }

private:
    std::vector<RangeWarning>& out_;
};

}  // namespace

const ValueRange* valueRange(const std::string& name) {
    for (const ValueRange& range : kRanges) {
        if (name == range.name) return &range;
    }
    return nullptr;
}

std::vector<RangeWarning> valuesOutsideRanges(const Song& song) {
    std::vector<RangeWarning> warnings;
    Checker checker(warnings);
    for (int i = 0; i < song.instrumentCount; ++i) {
        const Instrument& instrument = song.instruments[i];
        LoadPlace place;
        place.instrument = i;
        for (const auto& [label, envelope] : {std::pair{"amp", &instrument.ampEnvelope},
                                              std::pair{"filter", &instrument.filterEnvelope}}) {
            const std::string where = "instrument " + std::to_string(i) + ", " + label + " envelope";
            checker.check(place, where, valueRange("attackRate"), "attackRate", envelope->attackRate);
            checker.check(place, where, valueRange("decayRate"), "decayRate", envelope->decayRate);
            checker.check(place, where, valueRange("releaseRate"), "releaseRate", envelope->releaseRate);
            checker.check(place, where, valueRange("peak"), "peak", envelope->peak);
            checker.check(place, where, valueRange("sustain"), "sustain", envelope->sustain);
        }
        int index = 0;
        checker.checkTree(instrument.root, place, i, index);
    }
    for (int c = 0; c < kChannelCount; ++c) {
        const Channel& channel = song.channels[c];
        LoadPlace place;
        place.channel = c;
        const std::string where = "channel " + std::to_string(c);
        checker.check(place, where, valueRange("volume"), "volume", channel.volume);
        checker.check(place, where, valueRange("pan"), "pan", channel.pan);
        checker.check(place, where, valueRange("send"), "send", channel.sendAmount);
    }
    for (int bus = 0; bus < kBusCount; ++bus) {
        int index = 0;
        for (const EffectUnit* unit = song.buses[bus].get(); unit != nullptr; unit = unit->next.get(), ++index) {
            const EffectTypeInfo& info = effectTypeInfo(unit->type);
            LoadPlace place;
            place.bus = bus;
            place.unit = index;
            const std::string where = "bus " + std::to_string(bus) + ", unit " + std::to_string(index) + " (" +
                                      info.name + ")";
            checker.check(place, where, valueRange("gain"), "gain", unit->gain);
            checker.check(place, where, valueRange("pan"), "pan", unit->pan);
            for (const EffectParamInfo& param : info.params) {
                place.param = param.index;
                const bool compressorTime = unit->type == EffectType::Compressor &&
                                            (std::string(param.name) == "attack" || std::string(param.name) == "release");
                checker.check(place, where, compressorTime ? &kCompressorTimes : valueRange(param.name), param.name,
                              unit->params[param.index]);
            }
        }
    }
    return warnings;
}
