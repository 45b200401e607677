#include "song/value_ranges.h"

#include <cmath>
#include <complex>
#include <utility>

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

// Combinations: values each inside its range that together make an output certainly silent or
// certainly beyond full scale.

constexpr const char* kSilentInstrument = "the instrument is silent";

// Whether the amplitude envelope template can never leave level 0. A note starts in attack at
// level 0: with attack rate 0 the level stays there below a positive peak (release then falls
// from 0, so the voice ends silent); with peak 0 the attack ends at once at 0, and a sustain
// of 0 holds it there.
std::string silentAmpEnvelope(const Envelope& envelope) {
    if (envelope.attackRate == 0.0f && envelope.peak > 0.0f) {
        return "attack rate 0: the amp envelope never rises from 0, " + std::string(kSilentInstrument);
    }
    if (envelope.peak == 0.0f && envelope.sustain == 0.0f) {
        return "peak 0 and sustain 0: the amp envelope never leaves 0, " + std::string(kSilentInstrument);
    }
    return {};
}

// The position of a named parameter of a node type, -1 without one.
int paramPosition(NodeType type, const char* name) {
    for (const NodeParamInfo& param : nodeTypeInfo(type).params) {
        if (std::string(param.name) == name) return param.position;
    }
    return -1;
}

// Why a node's output is 0 on every sample of every note, with the place of the value that
// makes it so; an empty problem when it is not certain. Only what holds whatever the inputs
// carry: a generator of amplitude 0 (not LfoSinc, whose unipolar form adds 0.5 after the
// amplitude), an Adsr whose peak and sustain are 0, a SampleHold of level 0, a filter with
// inputGain 0 and mix 1; and, through them, a product with a silent factor, a sum or maximum
// of two silent inputs, a filter, shaper, Adsr or SampleHold of a silent input.
struct Silence {
    LoadPlace place;
    std::string where;
    std::string problem;
};

class TreeSilence {
public:
    TreeSilence(const Node* root, int instrument) : instrument_(instrument) { number(root); }

    Silence of(const Node* node) const {
        const int index = indexOf(node);
        if (index < 0) return {};  // a terminal, or no node
        auto cause = [&](const char* param, const std::string& problem) {
            Silence silence;
            silence.place.instrument = instrument_;
            silence.place.node = index;
            silence.place.param = paramPosition(node->type, param);
            silence.where = "instrument " + std::to_string(instrument_) + ", node " + std::to_string(index) + " (" +
                            nodeTypeInfo(node->type).name + ")";
            silence.problem = problem;
            return silence;
        };
        const NodeTypeInfo& info = nodeTypeInfo(node->type);
        switch (node->type) {
            case NodeType::Multiply: {
                Silence a = of(node->inputA);
                return a.problem.empty() ? of(node->inputB) : a;
            }
            case NodeType::Add:
            case NodeType::Max: {
                Silence a = of(node->inputA);
                if (a.problem.empty() || of(node->inputB).problem.empty()) return {};
                return a;
            }
            case NodeType::Adsr:
                if (node->params[3] == 0.0f && node->params[4] == 0.0f) {
                    return cause("peak", "peak 0 and sustain 0: the Adsr never opens");
                }
                return of(node->inputA);
            case NodeType::SampleHold:
                if (node->params[0] == 0.0f) return cause("level", "level 0: the SampleHold outputs 0");
                return of(node->inputA);
            case NodeType::LfoSinc:
            case NodeType::Pluck:  // its string starts full of noise
                return {};
            case NodeType::Waveshaper:
            case NodeType::Saturator:
                return of(node->inputA);  // both map 0 to 0
            default:
                break;
        }
        if (info.coefficients != nullptr) {
            // The two stages start from rest and take inputGain times the input; a mix of 1
            // leaves nothing of the dry input.
            if (info.filterGainAndMix && node->params[2] == 0.0f && node->params[4] == 1.0f) {
                return cause("inputGain",
                             std::string("inputGain 0 with mix 1: the ") + info.name + " takes no input and outputs 0");
            }
            return of(node->inputA);
        }
        if ((info.group == NodeGroup::Generator || info.group == NodeGroup::Lfo) && paramPosition(node->type, "amplitude") >= 0 &&
            node->params[0] == 0.0f) {
            return cause("amplitude", std::string("amplitude 0: the ") + info.name + " outputs 0");
        }
        return {};
    }

private:
    void number(const Node* node) {
        if (node == nullptr || node->type == NodeType::Terminal) return;
        preorder_.push_back(node);
        number(node->inputA);
        number(node->inputB);
    }
    int indexOf(const Node* node) const {
        for (size_t i = 0; i < preorder_.size(); ++i) {
            if (preorder_[i] == node) return static_cast<int>(i);
        }
        return -1;
    }

    int instrument_;
    std::vector<const Node*> preorder_;
};

// Whether what a unit puts out is certainly lost or certainly beyond full scale. `silenced`
// names what falls silent with the chain ("the song", "bus 2").
class UnitCombinations {
public:
    UnitCombinations(std::vector<RangeWarning>& out, const EffectUnit* chain, std::string silenced)
        : out_(out), silenced_(std::move(silenced)) {
        // A unit not above gain 0 is never run: its output stays silent, every later unit works
        // on silence and, when it is the last unit, it is not mixed either. The whole chain is
        // silent, and what its other units would do is not heard.
        for (const EffectUnit* unit = chain; unit != nullptr && silencer_ == nullptr; unit = unit->next.get()) {
            if (unit->gain <= 0.0f) silencer_ = unit;
        }
    }

    void check(const EffectUnit& unit, LoadPlace place, const std::string& where) {
        if (&unit == silencer_) {
            place.param = -1;
            out_.push_back({place, where, "gain " + floatText(unit.gain) + ": the unit is never run, " + silenced_ +
                                              " is silent"});
        }
        if (silencer_ != nullptr) return;
        if (unit.type == EffectType::Delay) checkDelay(unit, place, where);
        if (unit.type == EffectType::Compressor) checkCompressor(unit, place, where);
    }

private:
    // The delay's gain at 20 Hz for a signal alike on both sides (the crossing of the sides
    // then changes nothing): the line is x = s*(in - f*x[-N]) + (1-s)*x[-1] and the output
    // in + the taps' weighted reads of x. A short line with feedback near -1 is a resonator at
    // 0 Hz whose boost reaches far up: from 30 dB at 20 Hz on, every note comes out beyond
    // full scale.
    void checkDelay(const EffectUnit& unit, LoadPlace place, const std::string& where) {
        const float* p = unit.params;
        const double length = std::trunc(static_cast<double>(p[0]));
        if (!(length >= 1.0 && length <= kRegionFrames)) return;
        const float weightSum = static_cast<float>(((static_cast<double>(p[4]) + p[2]) + p[6]) + p[8]);
        const double g = weightSum > 1.0f ? static_cast<float>(1.0 / weightSum) : weightSum;
        const double omega = 2.0 * 3.14159265358979323846 * 20.0 / 44100.0;
        auto delayed = [&](double frames) { return std::polar(1.0, -omega * frames); };
        std::complex<double> taps = 0.0;
        for (int k = 0; k < kDelayTaps; ++k) {
            const double offset = std::trunc(static_cast<double>(p[1 + 2 * k]) * p[0]);
            const double remainder = std::fmod(offset, length);
            const double back = remainder == 0.0 ? length : length - remainder;
            taps += static_cast<double>(static_cast<float>(p[2 + 2 * k] * g)) * delayed(back);
        }
        const double feedback = p[9];
        const double smoothing = p[10];
        const std::complex<double> loop = 1.0 - (1.0 - smoothing) * delayed(1) + smoothing * feedback * delayed(length);
        const double gain = std::abs(1.0 + taps * smoothing / loop);
        if (!(gain >= kFullScaleBoost)) return;  // NaN: the ranges say enough
        place.param = 9;
        out_.push_back({place, where,
                        "feedback " + floatText(p[9]) + " with length " + floatText(p[0]) + ": the delay boosts low notes by " +
                            std::to_string(static_cast<int>(std::lround(20.0 * std::log10(gain)))) +
                            " dB, its output is beyond full scale"});
    }

    // The compressor scales its input by M times a gain of at most 1, M = 10^(2 level - 2) in
    // threshold mode, 10^(1 - 2 level) in gain-curve mode. In threshold mode the gain only falls
    // above the threshold M: an M of 30 dB or more lifts every note beyond full scale. In
    // either mode an M below 1/32767 truncates every sample up to full scale to 0.
    void checkCompressor(const EffectUnit& unit, LoadPlace place, const std::string& where) {
        const float* p = unit.params;
        const bool gainCurve = p[4] > 0.5f;
        const double m = std::pow(10.0, gainCurve ? 1.0 - 2.0 * p[0] : 2.0 * p[0] - 2.0);
        place.param = 0;
        const std::string mode = gainCurve ? " in gain-curve mode" : " in threshold mode";
        if (m < 1.0 / 32767.0) {
            out_.push_back({place, where, "level " + floatText(p[0]) + mode + ": the compressor scales by " +
                                              floatText(static_cast<float>(m)) + ", " + silenced_ + " is silent"});
        } else if (!gainCurve && m >= kFullScaleBoost) {
            out_.push_back({place, where, "level " + floatText(p[0]) + mode + ": the compressor boosts by " +
                                              std::to_string(static_cast<int>(std::lround(20.0 * std::log10(m)))) +
                                              " dB and compresses only far beyond full scale, its output is beyond "
                                              "full scale"});
        }
    }

    static constexpr double kFullScaleBoost = 31.622776601683793;  // 30 dB
    static constexpr int kDelayTaps = 4;

    std::vector<RangeWarning>& out_;
    std::string silenced_;
    const EffectUnit* silencer_ = nullptr;
};

// Whether a channel's notes are certainly silent although it sends: its volume is 0 and its
// send cannot reach the output. Only a send into a bus that is run, has units and runs each of
// them (gain above 0) is heard, and a volume slide up or to a level would lift the volume. A
// channel with volume 0 and no send is not rendered at all, but that is how a track is muted on
// purpose, so it is left alone.
std::string silentChannel(const Song& song, int c) {
    const Channel& channel = song.channels[c];
    if (channel.volume != 0.0f || !(channel.sendAmount > 0.0f)) return {};
    int notes = 0;
    bool slidesUp = false;
    for (int o = 0; o < song.orderCount; ++o) {
        const int p = song.orders[o];
        if (p < 0 || p >= kMaxPatterns) continue;
        for (const PatternCell& cell : song.patterns[p].cells[c]) {
            if (cell.command == RowCommand::NoteOn && cell.note >= 0) ++notes;
            const int amount = (cell.param >> 6) & 15;
            if ((cell.command == RowCommand::VolumeSlideUp || cell.command == RowCommand::VolumeSlideTo) && amount > 0) {
                slidesUp = true;
            }
        }
    }
    if (notes == 0) return {};
    if (slidesUp) return {};
    const int bus = channel.sendBus;
    std::string lost;
    if (bus == kMasterBus) {
        return {};  // the send joins the dry signal at the master input
    } else if (bus < 0 || bus >= kBusCount) {
        lost = "it sends to no bus";
    } else if (bus >= song.sendBusCount) {
        lost = "bus " + std::to_string(bus) + " is not run (" + std::to_string(song.sendBusCount) + " send buses)";
    } else if (song.buses[bus] == nullptr) {
        lost = "bus " + std::to_string(bus) + " has no units";
    } else {
        for (const EffectUnit* unit = song.buses[bus].get(); unit != nullptr; unit = unit->next.get()) {
            if (!(unit->gain > 0.0f)) lost = "a unit of bus " + std::to_string(bus) + " has gain " + floatText(unit->gain);
        }
    }
    if (lost.empty()) return {};
    return "volume 0 and " + lost + ": the channel's notes are silent";
}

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
        const std::string ampWhere = "instrument " + std::to_string(i) + ", amp envelope";
        if (std::string problem = silentAmpEnvelope(instrument.ampEnvelope); !problem.empty()) {
            warnings.push_back({place, ampWhere, problem});
        }
        int index = 0;
        checker.checkTree(instrument.root, place, i, index);
        if (Silence silence = TreeSilence(instrument.root, i).of(instrument.root); !silence.problem.empty()) {
            warnings.push_back({silence.place, silence.where, silence.problem + ", and so " + kSilentInstrument});
        }
    }
    for (int c = 0; c < kChannelCount; ++c) {
        const Channel& channel = song.channels[c];
        LoadPlace place;
        place.channel = c;
        const std::string where = "channel " + std::to_string(c);
        checker.check(place, where, valueRange("volume"), "volume", channel.volume);
        checker.check(place, where, valueRange("pan"), "pan", channel.pan);
        checker.check(place, where, valueRange("send"), "send", channel.sendAmount);
        if (std::string problem = silentChannel(song, c); !problem.empty()) warnings.push_back({place, where, problem});
    }
    for (int bus = 0; bus < kBusCount; ++bus) {
        // A send bus from sendBusCount on is never run: what its units would do is not heard.
        const bool run = bus == kMasterBus || bus < song.sendBusCount;
        UnitCombinations combinations(warnings, song.buses[bus].get(),
                                      bus == kMasterBus ? "the song" : "bus " + std::to_string(bus));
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
            if (run) combinations.check(*unit, place, where);
        }
    }
    return warnings;
}
