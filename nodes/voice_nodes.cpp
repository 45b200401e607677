/*
 * Walks an instrument's evaluation list through next pointers. Start and release call each node's
 * type-table slot hook when it is set, and processVoiceChunk runs each node's chunk process in
 * list order.
 */
#include "nodes/voice_nodes.h"

#include "nodes/node_types.h"

void startVoiceNodes(Node* first, int32_t slot) {
    for (Node* node = first; node != nullptr; node = node->next) {
        if (const SlotReset reset = nodeTypeInfo(node->type).startSlot) reset(*node, slot);
    }
}

void releaseVoiceNodes(Node* first, int32_t slot) {
    for (Node* node = first; node != nullptr; node = node->next) {
        if (const SlotReset release = nodeTypeInfo(node->type).releaseSlot) release(*node, slot);
    }
}

void processVoiceChunk(Node* first, int32_t slot, int32_t frames) {
    for (Node* node = first; node != nullptr; node = node->next) {
        if (node->processChunk != nullptr) node->processChunk(*node, slot, frames);
    }
}
