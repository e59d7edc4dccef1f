// A STUN binding success response as a server sends it, written field by field: the transaction the
// fuzz target asks about, and an XOR-MAPPED-ADDRESS (or a plain MAPPED-ADDRESS) attribute.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane_fuzz {

inline constexpr uint8_t kStunTransaction[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
inline constexpr uint16_t kStunBindingSuccess = 0x0101;
inline constexpr uint32_t kStunMagicCookie = 0x2112A442;
inline constexpr uint16_t kStunMappedAddress = 0x0001;
inline constexpr uint16_t kStunXorMappedAddress = 0x0020;
inline constexpr uint8_t kStunFamilyIpv4 = 0x01;
inline constexpr uint16_t kStunAddressValueBytes = 8;

inline void put_be16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

inline void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    put_be16(out, uint16_t(v >> 16));
    put_be16(out, uint16_t(v));
}

inline std::vector<uint8_t> stun_binding_response(uint32_t address, uint16_t port, bool xored)
{
    std::vector<uint8_t> out;
    put_be16(out, kStunBindingSuccess);
    put_be16(out, 4 + kStunAddressValueBytes);
    put_be32(out, kStunMagicCookie);
    out.insert(out.end(), kStunTransaction, kStunTransaction + sizeof kStunTransaction);
    put_be16(out, xored ? kStunXorMappedAddress : kStunMappedAddress);
    put_be16(out, kStunAddressValueBytes);
    out.push_back(0);
    out.push_back(kStunFamilyIpv4);
    put_be16(out, xored ? uint16_t(port ^ (kStunMagicCookie >> 16)) : port);
    put_be32(out, xored ? address ^ kStunMagicCookie : address);
    return out;
}

}  // namespace corvane_fuzz
