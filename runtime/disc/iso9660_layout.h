// Byte positions of the ISO 9660 structures the disc reader reads: the primary volume descriptor
// and directory records. Multi-byte fields are both-endian; the little-endian half comes first.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kIsoPrimaryVolumeDescriptorLba = 16;
inline constexpr uint8_t kIsoPrimaryVolumeDescriptorType = 1;
inline constexpr size_t kIsoStandardIdOffset = 1;
inline constexpr char kIsoStandardId[] = "CD001";
inline constexpr size_t kIsoStandardIdSize = 5;
inline constexpr size_t kIsoVolumeIdOffset = 40;
inline constexpr size_t kIsoVolumeIdSize = 32;
inline constexpr size_t kIsoVolumeSpaceSizeOffset = 80;  // the volume's length in logical blocks
inline constexpr size_t kIsoRootRecordOffset = 156;

// Directory record.
inline constexpr size_t kIsoRecordLengthOffset = 0;
inline constexpr size_t kIsoRecordExtentOffset = 2;
inline constexpr size_t kIsoRecordSizeOffset = 10;
inline constexpr size_t kIsoRecordFlagsOffset = 25;
inline constexpr uint8_t kIsoRecordFlagDirectory = 0x02;
inline constexpr size_t kIsoRecordIdLengthOffset = 32;
inline constexpr size_t kIsoRecordIdOffset = 33;
inline constexpr uint8_t kIsoRecordIdSelf = 0x00;
inline constexpr uint8_t kIsoRecordIdParent = 0x01;
inline constexpr char kIsoVersionSeparator = ';';
