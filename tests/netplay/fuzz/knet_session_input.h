// The shape of the session fuzz target's input, shared by the target and the seed writer: the
// steps, the datagram types a typed step picks from, and the ranges of the numbers it takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/knet/knet_proto.h"

namespace corvane_fuzz {

enum SessionStep : int {
    kTypedDatagram,
    kRawDatagram,
    kClockStep,
    kAdmitTicks,
    kHostBlob,
    kOwnStateCall,
    kMachineCall,
    kLastSessionStep = kMachineCall,
};

inline constexpr uint16_t kSessionDatagramTypes[] = {
    KNET_MSG_HELLO,       KNET_MSG_READY,          KNET_MSG_START,       KNET_MSG_INPUT,
    KNET_MSG_DELAY_SYNC,  KNET_MSG_INPUT_CONFIRM,  KNET_MSG_BYE,         KNET_MSG_STATE_BEGIN,
    KNET_MSG_STATE_CHUNK, KNET_MSG_STATE_ACK,      KNET_MSG_STATE_PROBE, KNET_MSG_REPLY,
    KNET_MSG_SIO_MULTI_XFER, KNET_MSG_RB_SYNC,     KNET_MSG_RB_SEAL_ROWS, KNET_MSG_RB_BASELINE,
    KNET_MSG_RB_POST,     KNET_MSG_RB_FRAME_COMMIT, KNET_MSG_RB_RESOLVED,
};

inline constexpr uint32_t kSessionId = 0x5EED0001;
inline constexpr uint8_t kSessionMaxPlayers = 4;
inline constexpr uint8_t kSessionMaxDelay = 8;
inline constexpr uint8_t kSessionMaxRedundancy = 4;
inline constexpr size_t kSessionMaxBody = KNET_MAX_DATAGRAM - KNET_HEADER_BYTES - KNET_TRAILER_BYTES;
inline constexpr uint32_t kSessionMaxBlob = 6 * KNET_CHUNK_BYTES;
inline constexpr uint8_t kSessionMaxOp = 5;
inline constexpr uint32_t kSessionMaxXferId = 3;
inline constexpr int64_t kSessionMaxClockStepMs = 2500;
inline constexpr int kOwnStateCalls = 5;  // the own-state step's kinds; 0 is a transfer of its own

}  // namespace corvane_fuzz
