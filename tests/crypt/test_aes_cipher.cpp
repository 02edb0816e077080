/*
 * Checks the AES cipher's key setup, block calls and CBC calls against published vectors, against
 * Crypto++ and, where the processor has AES instructions, against its own table code. The CBC
 * calls update the iv they are given, so the tests start each run from a fresh copy and compare
 * the final chaining value as well as the data. The choice between the two code paths is global
 * and comes from CV_AES_TABLES, so a test that switches it has to put it back. The allocation
 * count is global too and serves the last test.
 */
#include "crypt/aes_cipher.h"

#include "tests/crypt/aes_path_switch.h"

#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

// Counts heap allocations so the cipher can be shown to make none.
static std::atomic<long> g_allocations{0};

// Replaces the program's allocator, so vectors and library code that use it are counted too. A
// zero size asks malloc for one byte, because malloc(0) may return null and would look like a
// failure.
void* operator new(std::size_t n)
{
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// The memory comes from malloc, so each form of delete, sized or not, has to end in free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two digits per byte: "00ff" gives 0x00, 0xff. A single digit left at the end is dropped.
Bytes Hex(const std::string& s)
{
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// Takes the low byte of each generator output. mt19937 gives the same sequence for a seed
// everywhere, so a failing case can be repeated.
Bytes RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b)
        c = static_cast<unsigned char>(rng());
    return b;
}

struct BlockVector
{
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendix C.
const BlockVector kFipsVectors[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(AesCipher, Fips197ExampleVectorsBothDirections)
{
    for (const auto& v : kFipsVectors) {
        const Bytes key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);
        struAesEncryptContext ek;
        struAesDecryptContext dk;
        ASSERT_EQ(0, AesSetEncryptKey(key.data(), int(key.size()), &ek));
        ASSERT_EQ(0, AesSetDecryptKey(key.data(), int(key.size()) * 8, &dk));
        // info is 16 times the number of rounds, which is key words plus 6: a 16-byte key has 4
        // words, 10 rounds and info 160; a 32-byte key has 8, 14 and 224.
        EXPECT_EQ(uint32_t(16 * (key.size() / 4 + 6)), ek.info);
        EXPECT_EQ(ek.info, dk.info);
        unsigned char out[16];
        ASSERT_EQ(0, AesEncryptBlock(plain.data(), out, &ek));
        EXPECT_EQ(cipher, Bytes(out, out + 16)) << v.key;
        ASSERT_EQ(0, AesDecryptBlock(cipher.data(), out, &dk));
        EXPECT_EQ(plain, Bytes(out, out + 16)) << v.key;
    }
}

// SP 800-38A F.2.1 to F.2.6.
const char* const kCbcIv = "000102030405060708090a0b0c0d0e0f";
const char* const kCbcPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const std::pair<const char*, const char*> kCbcVectors[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

TEST(AesCipher, Sp80038aCbcVectorsBothDirectionsWithFinalChainingValue)
{
    const Bytes plain = Hex(kCbcPlain);
    for (const auto& [keyHex, cipherHex] : kCbcVectors) {
        const Bytes key = Hex(keyHex), cipher = Hex(cipherHex);
        // CBC chains on the last cipher block, so both directions must leave this value in iv,
        // ready for a following call.
        const Bytes lastBlock(cipher.end() - 16, cipher.end());
        struAesEncryptContext ek;
        struAesDecryptContext dk;
        ASSERT_EQ(0, AesSetEncryptKey(key.data(), int(key.size()), &ek));
        ASSERT_EQ(0, AesSetDecryptKey(key.data(), int(key.size()), &dk));

        Bytes iv = Hex(kCbcIv), out(plain.size());
        ASSERT_EQ(0, AesCbcEncrypt(plain.data(), out.data(), int(plain.size()), iv.data(), &ek));
        EXPECT_EQ(cipher, out) << keyHex;
        EXPECT_EQ(lastBlock, iv);

        iv = Hex(kCbcIv);
        ASSERT_EQ(0, AesCbcDecrypt(cipher.data(), out.data(), int(cipher.size()), iv.data(), &dk));
        EXPECT_EQ(plain, out) << keyHex;
        EXPECT_EQ(lastBlock, iv);
    }
}

// Crypto++ as an independent reference over random keys and data, with the
// data at every alignment so both XOR paths are exercised.
TEST(AesCipher, MatchesCryptoppForAllKeyLengthsAndAlignments)
{
    for (int keyLen : {16, 24, 32}) {
        for (size_t offset = 0; offset < 4; ++offset) {
            const Bytes key = RandomBytes(keyLen, keyLen * 10 + unsigned(offset));
            const Bytes iv0 = RandomBytes(16, 99 + unsigned(offset));
            // 37 blocks make four full steps of eight and five left over.
            const Bytes plain = RandomBytes(16 * 37, 7 + unsigned(offset));

            Bytes expected(plain.size());
            CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption ref(key.data(), key.size(), iv0.data());
            ref.ProcessData(expected.data(), plain.data(), plain.size());

            struAesEncryptContext ek;
            struAesDecryptContext dk;
            ASSERT_EQ(0, AesSetEncryptKey(key.data(), keyLen, &ek));
            ASSERT_EQ(0, AesSetDecryptKey(key.data(), keyLen, &dk));

            // The spare bytes leave room for the shifts. While encrypting, output sits at 3 -
            // offset, so offsets 0, 1, 2, 3 pair with 3, 2, 1, 0 and input and output are never
            // aligned alike.
            Bytes in(plain.size() + offset), out(plain.size() + 3);
            std::memcpy(in.data() + offset, plain.data(), plain.size());
            Bytes iv = iv0;
            ASSERT_EQ(0, AesCbcEncrypt(in.data() + offset, out.data() + (3 - offset % 4),
                                       int(plain.size()), iv.data(), &ek));
            EXPECT_EQ(expected, Bytes(out.begin() + (3 - offset % 4),
                                      out.begin() + (3 - offset % 4) + plain.size()))
                << keyLen << "/" << offset;

            // While decrypting, output uses the same shift as input, which covers the equally
            // aligned case.
            std::memcpy(in.data() + offset, expected.data(), expected.size());
            iv = iv0;
            ASSERT_EQ(0, AesCbcDecrypt(in.data() + offset, out.data() + offset % 4,
                                       int(plain.size()), iv.data(), &dk));
            EXPECT_EQ(plain, Bytes(out.begin() + offset % 4,
                                   out.begin() + offset % 4 + plain.size()));
        }
    }
}

// The processor's instructions against the table code: random keys of the
// three lengths, random lengths (odd block counts around the eight-block
// step included) and every alignment, in place and not, block and CBC calls.
TEST(AesCipher, HardwareAndTablePathsGiveTheSameBytes)
{
    // AesUsesHardware reports the path in force, so the table setting must be off before asking.
    AesUseTablesOnly(false);
    if (!AesUsesHardware()) {
        // The setting is global: the environment's choice is put back before leaving, or later
        // tests would run on the wrong path.
        AesUseTablesOnly(AesTablesChosen());
        GTEST_SKIP() << "no AES instructions";
    }
    std::mt19937 rng(4242);
    // Does one CBC call on the chosen path and returns everything it produced: the data, the final
    // iv and one extra block call, so a single comparison covers them all.
    auto run = [](bool bTables, bool bDecrypt, const Bytes& key, const Bytes& iv0, const Bytes& data,
                  size_t inAt, size_t outAt, bool bInPlace) {
        AesUseTablesOnly(bTables);
        struAesEncryptContext ek;
        struAesDecryptContext dk;
        AesSetEncryptKey(key.data(), int(key.size()), &ek);
        AesSetDecryptKey(key.data(), int(key.size()), &dk);
        // 16 spare bytes cover the shifts of 0 to 15.
        Bytes in(data.size() + 16), out(data.size() + 16);
        // An empty vector may give a null pointer, which memcpy does not accept even for zero
        // bytes.
        if (!data.empty())
            std::memcpy(in.data() + inAt, data.data(), data.size());
        unsigned char* pOut = bInPlace ? in.data() + inAt : out.data() + outAt;
        Bytes iv = iv0;
        const int n = int(data.size());
        if (bDecrypt)
            EXPECT_EQ(0, AesCbcDecrypt(in.data() + inAt, pOut, n, iv.data(), &dk));
        else
            EXPECT_EQ(0, AesCbcEncrypt(in.data() + inAt, pOut, n, iv.data(), &ek));
        Bytes result(pOut, pOut + n);
        result.insert(result.end(), iv.begin(), iv.end());
        unsigned char block[16];
        if (n >= 16) {
            if (bDecrypt)
                AesDecryptBlock(pOut, block, &dk);
            else
                AesEncryptBlock(pOut, block, &ek);
            result.insert(result.end(), block, block + 16);
        }
        return result;
    };
    for (int i = 0; i < 60; ++i) {
        const size_t keyLen = 16 + 8 * (i % 3);
        const Bytes key = RandomBytes(keyLen, rng());
        const Bytes iv = RandomBytes(16, rng());
        // The first 20 cases have 0 to 19 blocks, which takes in 7, 8, 9 and 15, 16, 17; later
        // ones have up to 299.
        const size_t blocks = i < 20 ? size_t(i) : rng() % 300;
        const Bytes data = RandomBytes(16 * blocks, rng());
        const size_t inAt = rng() % 16, outAt = rng() % 16;
        // Every fourth case runs in place; as 3 and 4 share no factor, these meet all key lengths:
        // cases 3, 7, 11 have 16, 24, 32 bytes.
        const bool bInPlace = i % 4 == 3;
        for (bool bDecrypt : {false, true}) {
            EXPECT_EQ(run(true, bDecrypt, key, iv, data, inAt, outAt, bInPlace),
                      run(false, bDecrypt, key, iv, data, inAt, outAt, bInPlace))
                << "case " << i << (bDecrypt ? " decrypt" : " encrypt");
        }
    }
    AesUseTablesOnly(AesTablesChosen());
    // The processor has the instructions, or the test would have been skipped, so hardware is in
    // use exactly when tables were not chosen.
    EXPECT_EQ(AesUsesHardware(), !AesTablesChosen());
}

class AesCbc256 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        key = RandomBytes(32, 1);
        ASSERT_EQ(0, AesSetEncryptKey(key.data(), 32, &ek));
        ASSERT_EQ(0, AesSetDecryptKey(key.data(), 32, &dk));
    }
    Bytes key;
    struAesEncryptContext ek;
    struAesDecryptContext dk;
};

TEST_F(AesCbc256, SplitCallsGiveTheBytesOfOneCall)
{
    const Bytes plain = RandomBytes(16 * 9, 2);
    Bytes whole(plain.size()), ivWhole(16, 0);
    ASSERT_EQ(0, AesCbcEncrypt(plain.data(), whole.data(), int(plain.size()), ivWhole.data(), &ek));

    // Cuts the 144 bytes after 1, 2, 3 or 8 blocks; 128 leaves a single block for the second call.
    for (int first : {16, 32, 48, 128}) {
        Bytes split(plain.size()), iv(16, 0);
        // iv carries the chain from this call into the next, so it must not be reset between them.
        ASSERT_EQ(0, AesCbcEncrypt(plain.data(), split.data(), first, iv.data(), &ek));
        ASSERT_EQ(0, AesCbcEncrypt(plain.data() + first, split.data() + first,
                                   int(plain.size()) - first, iv.data(), &ek));
        EXPECT_EQ(whole, split) << first;
        EXPECT_EQ(ivWhole, iv);

        Bytes back(plain.size()), div(16, 0);
        ASSERT_EQ(0, AesCbcDecrypt(whole.data(), back.data(), first, div.data(), &dk));
        ASSERT_EQ(0, AesCbcDecrypt(whole.data() + first, back.data() + first,
                                   int(plain.size()) - first, div.data(), &dk));
        EXPECT_EQ(plain, back);
        EXPECT_EQ(ivWhole, div);
    }
}

TEST_F(AesCbc256, InPlaceGivesTheBytesOfSeparateBuffers)
{
    const Bytes plain = RandomBytes(16 * 5, 3);
    Bytes separate(plain.size()), iv1(16, 7);
    ASSERT_EQ(0, AesCbcEncrypt(plain.data(), separate.data(), int(plain.size()), iv1.data(), &ek));

    Bytes inPlace = plain, iv2(16, 7);
    ASSERT_EQ(0, AesCbcEncrypt(inPlace.data(), inPlace.data(), int(plain.size()), iv2.data(), &ek));
    EXPECT_EQ(separate, inPlace);
    EXPECT_EQ(iv1, iv2);

    Bytes iv3(16, 7);
    // Decryption XORs each block with the cipher block before it, which a front-to-back run in
    // place has already overwritten; the result is right only if that block was kept.
    ASSERT_EQ(0, AesCbcDecrypt(inPlace.data(), inPlace.data(), int(plain.size()), iv3.data(), &dk));
    EXPECT_EQ(plain, inPlace);

    Bytes block(plain.begin(), plain.begin() + 16), out(16);
    ASSERT_EQ(0, AesEncryptBlock(block.data(), out.data(), &ek));
    ASSERT_EQ(0, AesEncryptBlock(block.data(), block.data(), &ek));
    EXPECT_EQ(out, block);
    ASSERT_EQ(0, AesDecryptBlock(block.data(), block.data(), &dk));
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 16), block);
}

TEST_F(AesCbc256, RefusedLengthsAndZeroLengthTouchNothing)
{
    Bytes data = RandomBytes(48, 4);
    const Bytes dataBefore = data;
    Bytes out(48, 0xAA);
    Bytes iv(16, 0x5C);
    // Four lengths are no multiple of 16; -16 is one but negative.
    for (int length : {17, 1, 15, 33, -16}) {
        EXPECT_EQ(1, AesCbcEncrypt(data.data(), out.data(), length, iv.data(), &ek)) << length;
        EXPECT_EQ(1, AesCbcDecrypt(data.data(), out.data(), length, iv.data(), &dk)) << length;
    }
    // Zero is accepted as an empty message: it returns 0 and leaves iv alone.
    EXPECT_EQ(0, AesCbcEncrypt(data.data(), out.data(), 0, iv.data(), &ek));
    EXPECT_EQ(0, AesCbcDecrypt(data.data(), out.data(), 0, iv.data(), &dk));
    EXPECT_EQ(dataBefore, data);
    EXPECT_EQ(Bytes(48, 0xAA), out);
    EXPECT_EQ(Bytes(16, 0x5C), iv);
}

TEST(AesCipher, KeyLengthsInBytesOrBitsAndRefusedLengths)
{
    const Bytes key = RandomBytes(32, 5);
    for (auto [bytes, bits] : {std::pair{16, 128}, {24, 192}, {32, 256}}) {
        struAesEncryptContext a, b;
        struAesDecryptContext c, d;
        ASSERT_EQ(0, AesSetEncryptKey(key.data(), bytes, &a));
        ASSERT_EQ(0, AesSetEncryptKey(key.data(), bits, &b));
        ASSERT_EQ(0, AesSetDecryptKey(key.data(), bytes, &c));
        ASSERT_EQ(0, AesSetDecryptKey(key.data(), bits, &d));
        // One round key of 4 words for each round plus one: 44 words for 16 bytes, 60 for 32. Only
        // these are compared, as shorter keys need not fill the whole array.
        const int words = 4 * (bytes / 4 + 7);
        EXPECT_EQ(0, std::memcmp(a.rk, b.rk, words * 4));
        EXPECT_EQ(0, std::memcmp(c.rk, d.rk, words * 4));
        EXPECT_EQ(uint32_t(16 * (bytes / 4 + 6)), a.info);
        EXPECT_EQ(a.info, c.info);
    }

    // None of these is an allowed length in bytes or in bits. 64 and 512 are the same length in
    // the two units, and -32 has an allowed size with the wrong sign.
    for (int len : {20, 0, 8, 64, 512, -32}) {
        struAesEncryptContext e;
        struAesDecryptContext d;
        std::memset(&e, 0x3C, sizeof e);
        std::memset(&d, 0x3C, sizeof d);
        EXPECT_EQ(1, AesSetEncryptKey(key.data(), len, &e)) << len;
        EXPECT_EQ(1, AesSetDecryptKey(key.data(), len, &d)) << len;
        for (size_t i = 0; i < sizeof e; ++i)
            ASSERT_EQ(0x3C, reinterpret_cast<unsigned char*>(&e)[i]);
        for (size_t i = 0; i < sizeof d; ++i)
            ASSERT_EQ(0x3C, reinterpret_cast<unsigned char*>(&d)[i]);
    }
}

TEST(AesCipher, ContextNeverSetUpIsRefusedWithoutWriting)
{
    struAesEncryptContext ek{};
    struAesDecryptContext dk{};
    // The accepted values are 160, 192 and 224. 128 lies below them, 225 is just above, and 160 |
    // 0x100 is 416, whose low byte alone would look valid.
    for (uint32_t info : {0u, 128u, 160u | 0x100u, 225u}) {
        ek.info = info;
        dk.info = info;
        unsigned char in[32] = {1, 2, 3}, out[32], iv[16];
        std::memset(out, 0xEE, sizeof out);
        std::memset(iv, 0x11, sizeof iv);
        EXPECT_EQ(1, AesEncryptBlock(in, out, &ek)) << info;
        EXPECT_EQ(1, AesDecryptBlock(in, out, &dk));
        EXPECT_EQ(1, AesCbcEncrypt(in, out, 32, iv, &ek));
        EXPECT_EQ(1, AesCbcDecrypt(in, out, 32, iv, &dk));
        for (unsigned char c : out)
            ASSERT_EQ(0xEE, c);
        for (unsigned char c : iv)
            ASSERT_EQ(0x11, c);
    }
}

TEST(AesCipher, MakesNoAllocation)
{
    const Bytes key = RandomBytes(32, 6);
    Bytes data = RandomBytes(4096, 7);
    unsigned char iv[16] = {};
    struAesEncryptContext ek;
    struAesDecryptContext dk;

    const long before = g_allocations.load();
    // The results are not asserted between the two readings, because the test macros could
    // allocate.
    AesSetEncryptKey(key.data(), 32, &ek);
    // A 24-byte setup is run for its own sake; the next line replaces it with the key that matches
    // ek.
    AesSetDecryptKey(key.data(), 24, &dk);
    AesSetDecryptKey(key.data(), 32, &dk);
    AesCbcEncrypt(data.data(), data.data(), int(data.size()), iv, &ek);
    AesCbcDecrypt(data.data(), data.data(), int(data.size()), iv, &dk);
    AesEncryptBlock(data.data(), data.data(), &ek);
    EXPECT_EQ(before, g_allocations.load());
}

} // namespace
