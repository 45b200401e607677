/*
 * Creates, resets and frees the song record and measures its memory. createSong gives each
 * instrument its terminal nodes, and the destructor frees each instrument's tree below its root
 * and then those terminals, so every node is freed once. resetPlayState clears voices, slots,
 * recording use and bus regions but leaves tempo and mix settings. songMemoryBytes adds up the
 * record, the tree nodes with their memos, any note recordings and the effect units.
 */
#include "song/song.h"

#include <algorithm>
#include <new>

#include "effects/bus.h"
#include "nodes/node.h"

Song::~Song() {
    for (Instrument& instrument : instruments) {
        // A root that is itself a terminal is skipped here because the terminal loop below deletes
        // it.
        if (instrument.root != nullptr && instrument.root->type != NodeType::Terminal) {
            freeNodeTree(instrument.root);
        }
        // An invalid tree may have replaced terminals[0] with the head of its order; the
        // loader refuses such trees, so terminals[] always holds the four terminals here.
        for (Node* terminal : instrument.terminals) delete terminal;
    }
    // Bus chains go with their unique_ptrs, each unit with its regions.
}

SongPtr createSong() {
    SongPtr song(new (std::nothrow) Song());
    if (!song) return nullptr;
    for (Instrument& instrument : song->instruments) {
        for (Node*& terminal : instrument.terminals) {
            terminal = createNode(NodeType::Terminal);
            if (terminal == nullptr) return nullptr;  // the song's destructor frees those made so far
        }
    }
    return song;
}

void setTempo(int32_t bpm, int32_t speed, Song& song) {
    song.bpm = bpm;
    song.speed = speed;
    // With the defaults bpm 120 and speed 2: 120 / 2 = 60, 60 * 60 = 3600, and 6615000 / 3600
    // truncates to 1837.
    song.samplesPerRow = rowSamples(bpm, speed);
}

void resetPlayState(Song& song) {
    for (Instrument& instrument : song.instruments) {
        std::fill(std::begin(instrument.slotBusy), std::end(instrument.slotBusy), 0);
        // Drops every voice's claim on the recordings, since the voices below are cleared without
        // going through them.
        if (kKeepsNoteRecordings && instrument.recordings) releaseRecordings(*instrument.recordings);
    }
    for (Channel& channel : song.channels) {
        for (Voice& voice : channel.voices) {
            voice.active = 0;
            voice.instrument = -1;
            voice.note = -1;
            voice.time = 0;
            voice.replay = Replay::Off;
            voice.recording = -1;
            voice.pendingCount = 0;
        }
        channel.nextVoice = 0;
    }
    silenceBuses(song.buses);
}

void freeSong(SongPtr song) { song.reset(); }

namespace {

size_t treeMemoryBytes(const Node* node) {
    if (node == nullptr || node->type == NodeType::Terminal) return 0;
    return nodeMemoryBytes(node->type) + (node->timedMemo ? kTimedMemoBytes : 0) + (node->valueMemo ? kValueMemoBytes : 0) +
           treeMemoryBytes(node->inputA) +
           treeMemoryBytes(node->inputB);
}

}  // namespace

size_t songMemoryBytes(const Song& song) {
    size_t bytes = sizeof(Song) + kMaxInstruments * kTerminalCount * nodeMemoryBytes(NodeType::Terminal);
    for (const Instrument& instrument : song.instruments) {
        bytes += treeMemoryBytes(instrument.root);
        if (const NoteRecordings* recordings = instrument.recordings.get()) {
            // The fingerprint keeps kFingerprintWords words per node, so this division gives the
            // tree's node count: 90 words give 5 nodes.
            bytes += noteRecordingsBytes(recordings->stateCount, recordings->fingerprintSize / kFingerprintWords);
        }
    }
    for (const BusChain& bus : song.buses) {
        // Each unit is charged the same fixed size, its regions included.
        for (const EffectUnit* unit = bus.get(); unit != nullptr; unit = unit->next.get()) bytes += kEffectUnitBytes;
    }
    return bytes;
}
