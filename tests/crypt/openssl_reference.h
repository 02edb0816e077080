#pragma once
// The encrypted file as an independent tool makes it: the key rule, the
// trailer, and `openssl enc -aes-256-cbc -nopad` over the zero-filled source.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace crypt_reference {

using Bytes = std::string;

inline const char kMagic[] = "ENCRYPTED BY Corvantis 1.5.";

// The key: the password's first 32 ANSI bytes, zero-filled.
inline Bytes KeyOf(const Bytes& ansiPassword)
{
    Bytes key(32, '\0');
    ansiPassword.copy(key.data(), std::min<size_t>(32, ansiPassword.size()));
    return key;
}

inline Bytes Trailer(uint64_t size)
{
    Bytes t(64, '\0');
    std::memcpy(t.data(), kMagic, sizeof kMagic - 1);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%015llu", static_cast<unsigned long long>(size));
    std::memcpy(t.data() + 48, digits, 15);
    return t;
}

inline bool HaveOpenssl() { return std::system("command -v openssl >/dev/null 2>&1") == 0; }

// The whole encrypted file for plain under key, made by openssl through two
// scratch files in scratchDir; empty when openssl fails.
inline Bytes OpensslEncryptedFile(const Bytes& plain, const Bytes& key, const std::string& scratchDir)
{
    std::string hexKey;
    for (unsigned char c : key) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", c);
        hexKey += h;
    }
    const std::string padded = scratchDir + "/openssl-in";
    const std::string cipher = scratchDir + "/openssl-out";
    Bytes zeroFilled = plain;
    zeroFilled.resize((plain.size() + 15) / 16 * 16, '\0');
    std::ofstream(padded, std::ios::binary | std::ios::trunc) << zeroFilled;
    const std::string cmd = "openssl enc -aes-256-cbc -nopad -K " + hexKey +
                            " -iv 00000000000000000000000000000000 -in '" + padded + "' -out '" + cipher + "'";
    if (std::system(cmd.c_str()) != 0)
        return Bytes();
    std::ifstream in(cipher, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) + Trailer(plain.size());
}

} // namespace crypt_reference
