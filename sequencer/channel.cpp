#include "sequencer/channel.h"

#include <algorithm>
#include <cmath>

#include "core/envelope.h"
#include "core/float_math.h"
#include "sequencer/song_clock.h"
#include "sequencer/voice.h"

namespace {

// The channel's walk through the song during one block.
struct ChannelCursor {
    PlayPosition position;
    const PatternCell* track;  // 64 cells; nullptr when the order names no pattern slot
};

const PatternCell* trackAt(const Song& song, int32_t order, int channelIndex) {
    const int32_t pattern = song.orders[order];
    if (pattern < 0 || pattern >= kMaxPatterns) return nullptr;
    return song.patterns[pattern].cells[channelIndex];
}

// The send region, or nullptr when the channel sends nowhere.
StereoFrame* sendFrames(Song& song, const Channel& channel) {
    if (channel.sendBus < 0 || channel.sendBus >= kBusCount) return nullptr;
    EffectUnit* first = song.buses[channel.sendBus].get();
    return first != nullptr ? first->input : nullptr;
}

void startSlide(Envelope& ramp, float& from, float& to, float current, float target, int32_t length) {
    from = current;
    to = target;
    startRamp(ramp, length);
}

void executeCell(Song& song, Channel& channel, const PatternCell& cell) {
    const int32_t length = cell.param & 63;
    const int32_t amount = (cell.param >> 6) & 15;
    const int32_t samples = length * song.samplesPerRow;
    const double step = static_cast<double>(amount) / 15.0;

    if (cell.command == RowCommand::NoteOn && cell.note >= 0) {
        // An instrument index beyond the table would address memory outside the song.
        if (cell.instrument >= 0 && cell.instrument < kMaxInstruments) startNote(song, channel, cell.note, cell.instrument);
        return;
    }
    if (cell.command < RowCommand::NoteOn || cell.command > RowCommand::PanSlideTo) return;
    if (channel.voices[channel.nextVoice].active != 1) return;

    switch (cell.command) {
        case RowCommand::NoteOn:
            retriggerVoice(song, channel);
            break;
        case RowCommand::Release:
            releaseVoice(song, channel);
            break;
        case RowCommand::PitchSlideUp:
            startPitchSlide(channel, amount, samples);
            break;
        case RowCommand::PitchSlideDown:
            startPitchSlide(channel, -amount, samples);
            break;
        case RowCommand::VolumeSlideUp: {
            float target = r(static_cast<double>(channel.volume) + step);
            if (target > 1.0f) target = 1.0f;
            startSlide(channel.volumeSlide, channel.volumeSlideFrom, channel.volumeSlideTo, channel.volume, target, samples);
            break;
        }
        case RowCommand::VolumeSlideDown: {
            float target = r(static_cast<double>(channel.volume) - step);
            if (target < 0.0f) target = 0.0f;
            startSlide(channel.volumeSlide, channel.volumeSlideFrom, channel.volumeSlideTo, channel.volume, target, samples);
            break;
        }
        case RowCommand::VolumeSlideTo:
            startSlide(channel.volumeSlide, channel.volumeSlideFrom, channel.volumeSlideTo, channel.volume, r(step), samples);
            break;
        case RowCommand::PanSlideTo:
            startSlide(channel.panSlide, channel.panSlideFrom, channel.panSlideTo, channel.pan, r(step), samples);
            break;
        default:
            break;
    }
}

float interpolate(float from, float to, float level) {
    const double start = static_cast<double>(from);
    return r(start + (static_cast<double>(to) - start) * static_cast<double>(level));
}

// One sample of the volume slide; the value uses the ramp level before the step (pinned by
// Slides.VolumeUsesTheLevelBeforeTheStepAndPanTheLevelAfter).
void stepVolumeSlide(Channel& channel) {
    channel.volume = interpolate(channel.volumeSlideFrom, channel.volumeSlideTo, channel.volumeSlide.level);
    stepEnvelope(channel.volumeSlide);
    if (channel.volumeSlide.state == EnvelopeState::kSustain) {
        channel.volumeSlide.state = EnvelopeState::kOff;
        channel.volume = channel.volumeSlideTo;
    }
}

// One sample of the pan slide; unlike the volume, the value uses the level after the step.
void stepPanSlide(Channel& channel) {
    stepEnvelope(channel.panSlide);
    channel.pan = interpolate(channel.panSlideFrom, channel.panSlideTo, channel.panSlide.level);
    if (channel.panSlide.state == EnvelopeState::kSustain) {
        channel.panSlide.state = EnvelopeState::kOff;
        channel.pan = channel.panSlideTo;
    }
}


void logVoices(ChannelLog& log, int32_t start, const VoiceChunks& voices, int32_t frames, const MixGains* gains) {
    std::copy(gains, gains + frames, log.gains + start);
    if (log.chunkCount == log.chunkCapacity) return;  // cannot happen: the capacity is the bound
    LoggedChunk& chunk = log.chunks[log.chunkCount++];
    chunk.start = start;
    for (int v = 0; v < kVoicesPerChannel; ++v) {
        const int32_t n = std::min(voices.frames[v], frames);
        chunk.voiceFrames[v] = static_cast<int16_t>(n);
        chunk.deferred[v] = voices.deferred[v];
        std::copy(voices.output[v], voices.output[v] + n, log.output[v] + start);
    }
}

}  // namespace

MixGains computeMixGains(const Channel& channel, bool hasSend) {
    const double volume = static_cast<double>(channel.volume);
    const double pan = static_cast<double>(channel.pan);
    MixGains gains;
    gains.leftGain = r(std::sqrt(1.0 - pan) * volume);
    gains.rightGain = r(std::sqrt(pan) * volume);
    if (hasSend) {
        const double amount = static_cast<double>(channel.sendAmount);
        gains.sendLeftGain = r(amount * (1.0 - pan));
        gains.sendRightGain = r(amount * pan);
    }
    return gains;
}

namespace {

// The channel's walk through one block; its voices' chunks go to `masterInput` (and the send
// input), or to `log` when there is one.
void walkChannel(int channelIndex, int32_t frameCount, Song& song, StereoFrame* masterInput, ChannelLog* log) {
    Channel& channel = song.channels[channelIndex];
    // Values at the start of the block decide; a slide cannot wake a skipped channel (pinned by
    // SkipRule.SilentChannelLosesItsCommandsAndCannotBeWokenBySlide).
    if (!(channel.volume > 0.0f || channel.sendAmount > 0.0f)) return;

    StereoFrame* send = sendFrames(song, channel);
    if (log != nullptr) {
        log->frames = frameCount;
        log->send = send;
    }
    MixGains gains = computeMixGains(channel, send != nullptr);
    const SongClock clock(song);
    ChannelCursor cursor{song.blockStart, trackAt(song, song.blockStart.order, channelIndex)};

    // The block goes in chunks that never cross a row start, so that row commands come first.
    MixGains chunkGains[kChunkFrames];
    VoiceChunks voices;
    for (int32_t start = 0; start < frameCount;) {
        const PlayPosition& at = cursor.position;
        // Only at a row's first sample: a block that starts inside a row does not repeat its cell
        // (ChannelWalk.ABlockStartingInsideARowDoesNotRepeatItsCommand).
        if (at.rowSample == 0 && cursor.track != nullptr) executeCell(song, channel, cursor.track[at.row]);
        const int32_t rowLeft = clock.samplesPerRow - at.rowSample;
        const int32_t frames = std::max(1, std::min({frameCount - start, rowLeft, kChunkFrames}));

        // The slides do not depend on the voices: their gains for the whole chunk come first.
        for (int32_t k = 0; k < frames; ++k) {
            chunkGains[k] = gains;
            bool slid = false;
            if (channel.volumeSlide.state != EnvelopeState::kOff) {
                stepVolumeSlide(channel);
                slid = true;
            }
            if (channel.panSlide.state != EnvelopeState::kOff) {
                stepPanSlide(channel);
                slid = true;
            }
            if (slid) gains = computeMixGains(channel, send != nullptr);
        }

        renderVoices(song, channel, frames, voices);
        if (log != nullptr) {
            logVoices(*log, start, voices, frames, chunkGains);
        } else {
            mixVoices(voices, frames, chunkGains, masterInput + start, send != nullptr ? send + start : nullptr);
        }

        for (int32_t k = 0; k < frames; ++k) {
            if (clock.step(cursor.position)) cursor.track = trackAt(song, cursor.position.order, channelIndex);
        }
        start += frames;
    }
}

}  // namespace

void renderChannel(int channelIndex, int32_t frameCount, Song& song, StereoFrame* masterInput) {
    walkChannel(channelIndex, frameCount, song, masterInput, nullptr);
}

void renderChannelToLog(int channelIndex, int32_t frameCount, Song& song, ChannelLog& log) {
    log.frames = 0;
    log.chunkCount = 0;
    walkChannel(channelIndex, frameCount, song, nullptr, &log);
}

int32_t loggedChunkCapacity(int32_t samplesPerRow) {
    return kBlockFrames / kChunkFrames + kBlockFrames / std::max(samplesPerRow, 1) + 3;
}

void mixChannelLog(const ChannelLog& log, StereoFrame* masterInput, int32_t from, int32_t to) {
    for (int32_t c = 0; c < log.chunkCount; ++c) {
        const LoggedChunk& chunk = log.chunks[c];
        const float* output[kVoicesPerChannel];
        int32_t frames[kVoicesPerChannel];
        const int32_t first = std::max(chunk.start, from);
        for (int v = 0; v < kVoicesPerChannel; ++v) {
            output[v] = log.output[v] + first;
            frames[v] = std::max(std::min<int32_t>(chunk.start + chunk.voiceFrames[v], to) - first, 0);
        }
        mixVoiceOutputs(output, frames, chunk.deferred, log.gains + first, masterInput + first,
                        log.send != nullptr ? log.send + first : nullptr);
    }
}
