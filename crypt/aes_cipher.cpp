/*
 * Encrypts and decrypts AES blocks and CBC runs with 128, 192 and 256-bit keys. A key is first
 * expanded into a context holding the round keys and an info word of 16 times the round count;
 * each cipher call reads its round count back from that word and refuses a value it does not know.
 * The work then goes to the processor's AES instructions or to lookup tables, both reading the
 * same contexts. One process-wide flag can force the tables. Encryption and decryption contexts
 * hold different schedules and cannot stand in for each other.
 */
#include "crypt/aes_cipher.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// This only says that the instructions can be compiled in; whether the processor has them is asked
// at run time.
#define CV_AES_HARDWARE 1
#endif

namespace {

// ---------------------------------------------------------------------------
// Tables. Everything below is evaluated by the compiler from the field
// arithmetic of GF(2^8) with the polynomial x^8 + x^4 + x^3 + x + 1; the
// program only ever reads the finished constants.
// Words are little-endian: byte lane r of a word is row r of a state column.

constexpr uint8_t XTime(uint8_t a)
{
    // Doubling a byte with the top bit set overflows the field, and 0x1b folds the lost x^8 back
    // in: 0x80 becomes 0x1b, while 0x57 simply becomes 0xae.
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

constexpr uint8_t GfMul(uint8_t a, uint8_t b)
{
    // Shift-and-add with XOR as the addition. For 0x57 times 3, r takes 0x57, a doubles to 0xae,
    // and r ends as 0x57 ^ 0xae = 0xf9.
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t GfInverse(uint8_t a)
{
    // Zero has no inverse; the S-box defines it as 0, which makes sbox[0] equal to 0x63.
    if (a == 0)
        return 0;
    // a^254 = a^-1 in GF(2^8)
    uint8_t result = 1;
    uint8_t base = a;
    // Square and multiply: 254 is 11111110 in binary, so the result collects the powers 2, 4, 8,
    // 16, 32, 64 and 128, whose exponents add up to 254.
    for (int e = 254; e; e >>= 1) {
        if (e & 1)
            result = GfMul(result, base);
        base = GfMul(base, base);
    }
    return result;
}

constexpr uint8_t Rotl8(uint8_t v, int n)
{
    // n must be 1 to 7; the cast drops the bits that promotion to int kept above bit 7.
    return static_cast<uint8_t>((v << n) | (v >> (8 - n)));
}

constexpr uint32_t Rotl32(uint32_t v, int n)
{
    // Zero is handled apart because a shift by 32 is undefined and would not compile in a constant
    // expression.
    return n == 0 ? v : (v << n) | (v >> (32 - n));
}

constexpr uint32_t Pack(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t(b0) | (uint32_t(b1) << 8) | (uint32_t(b2) << 16) | (uint32_t(b3) << 24);
}

// The round tables merge the byte substitution with the column mixing, so one round of a column
// costs four lookups and XORs. Within each group, table r serves the byte in row r.
struct AesTables
{
    std::array<uint8_t, 256> sbox{};
    std::array<uint8_t, 256> invSbox{};
    uint32_t te[4][256]{};   // SubBytes + ShiftRows + MixColumns, one per row
    uint32_t te4[4][256]{};  // S-box byte in lane r (last round, SubWord)
    uint32_t td[4][256]{};   // InvSubBytes + InvMixColumns, one per row
    uint32_t td4[4][256]{};  // inverse S-box byte in lane r (last round)
    uint32_t tk[4][256]{};   // InvMixColumns of a key byte in row r
};

constexpr AesTables MakeTables()
{
    AesTables t;
    for (int x = 0; x < 256; ++x) {
        const uint8_t b = GfInverse(static_cast<uint8_t>(x));
        // The affine step of the S-box. For x = 1 the inverse is 1, the rotations XOR to 0x1f, and
        // 0x1f ^ 0x63 gives 0x7c.
        const uint8_t s = static_cast<uint8_t>(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^
                                               Rotl8(b, 4) ^ 0x63);
        t.sbox[x] = s;
        t.invSbox[s] = static_cast<uint8_t>(x);
    }
    // A second pass is needed because the first fills invSbox in the order of s, so an entry is
    // certain to be there only once all 256 values are done.
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.sbox[x];
        const uint8_t is = t.invSbox[x];
        const uint8_t k = static_cast<uint8_t>(x);
        // The column that one substituted byte adds through MixColumns. For x = 0, s is 0x63,
        // twice that is 0xc6 and three times is 0xa5, so e0 is 0xa56363c6.
        const uint32_t e0 = Pack(GfMul(s, 2), s, s, GfMul(s, 3));
        const uint32_t d0 = Pack(GfMul(is, 14), GfMul(is, 9), GfMul(is, 13), GfMul(is, 11));
        // Same factors as d0 but on the plain byte, since round keys need InvMixColumns without
        // the inverse S-box.
        const uint32_t k0 = Pack(GfMul(k, 14), GfMul(k, 9), GfMul(k, 13), GfMul(k, 11));
        for (int r = 0; r < 4; ++r) {
            // A byte one row lower gives the same column turned by one lane: te[1][0] is
            // 0x6363c6a5.
            t.te[r][x] = Rotl32(e0, 8 * r);
            t.td[r][x] = Rotl32(d0, 8 * r);
            t.tk[r][x] = Rotl32(k0, 8 * r);
            t.te4[r][x] = uint32_t(s) << (8 * r);
            t.td4[r][x] = uint32_t(is) << (8 * r);
        }
    }
    return t;
}

constexpr AesTables kTables = MakeTables();

// Spot checks that stop the build when the table arithmetic is changed wrongly.
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x01] == 0x7c &&
              kTables.sbox[0x53] == 0xed && kTables.sbox[0xff] == 0x16);
static_assert(kTables.invSbox[0x00] == 0x52 && kTables.invSbox[0x63] == 0x00);

constexpr auto& Te0 = kTables.te[0];
constexpr auto& Te1 = kTables.te[1];
constexpr auto& Te2 = kTables.te[2];
constexpr auto& Te3 = kTables.te[3];
constexpr auto& Te40 = kTables.te4[0];
constexpr auto& Te41 = kTables.te4[1];
constexpr auto& Te42 = kTables.te4[2];
constexpr auto& Te43 = kTables.te4[3];
constexpr auto& Td0 = kTables.td[0];
constexpr auto& Td1 = kTables.td[1];
constexpr auto& Td2 = kTables.td[2];
constexpr auto& Td3 = kTables.td[3];
constexpr auto& Td40 = kTables.td4[0];
constexpr auto& Td41 = kTables.td4[1];
constexpr auto& Td42 = kTables.td4[2];
constexpr auto& Td43 = kTables.td4[3];
constexpr auto& Tk0 = kTables.tk[0];
constexpr auto& Tk1 = kTables.tk[1];
constexpr auto& Tk2 = kTables.tk[2];
constexpr auto& Tk3 = kTables.tk[3];

// Powers of 2 in the field, hence 0x1b after 0x80. Ten are enough: a 128-bit key uses all ten, a
// 192-bit key eight and a 256-bit key seven.
constexpr uint32_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// ---------------------------------------------------------------------------

inline uint32_t Load32(const unsigned char* p)
{
    // memcpy allows buffers of any alignment. The swap on big-endian machines keeps the first byte
    // in lane 0, which the tables rely on.
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

inline void Store32(unsigned char* p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline uint32_t B0(uint32_t w) { return w & 0xff; }
inline uint32_t B1(uint32_t w) { return (w >> 8) & 0xff; }
inline uint32_t B2(uint32_t w) { return (w >> 16) & 0xff; }
inline uint32_t B3(uint32_t w) { return w >> 24; }

// SubWord(RotWord(w))
inline uint32_t SubRotWord(uint32_t w)
{
    // RotWord moves each byte down one lane, so lane 0 takes the substitute of byte 1 and lane 3
    // that of byte 0.
    return Te40[B1(w)] ^ Te41[B2(w)] ^ Te42[B3(w)] ^ Te43[B0(w)];
}

inline uint32_t SubWord(uint32_t w)
{
    return Te40[B0(w)] ^ Te41[B1(w)] ^ Te42[B2(w)] ^ Te43[B3(w)];
}

inline uint32_t InvMixWord(uint32_t w)
{
    return Tk0[B0(w)] ^ Tk1[B1(w)] ^ Tk2[B2(w)] ^ Tk3[B3(w)];
}

// Rounds from the info word; 0 when the context is not set up.
inline int RoundsOf(uint32_t info)
{
    // The word is 16 times the round count, so 160 means 10 rounds. A zero word falls to the
    // default and is refused.
    switch (info) {
    case 160: return 10;
    case 192: return 12;
    case 224: return 14;
    default: return 0;
    }
}

// Rounds of a CBC call over length bytes: -1 when the call is refused (a
// length that is negative or not whole blocks, a context never set up), 0
// when there is nothing to do.
inline int CbcRounds(int length, uint32_t info)
{
    // The sign needs its own test, because -16 % 16 is 0 and would pass as whole blocks.
    if (length < 0 || length % AES_BLOCK_SIZE != 0)
        return -1;
    // Tested before the context, so an empty call succeeds whatever the info word holds.
    if (length == 0)
        return 0;
    const int rounds = RoundsOf(info);
    return rounds ? rounds : -1;
}

// The 16 state bytes as four columns: s0 holds bytes 0 to 3 with byte 0 in its lowest lane.
struct Block
{
    uint32_t s0, s1, s2, s3;
};

// Needs 4 * (rounds + 1) words at rk. The first four are XORed in before any round.
inline Block EncryptRounds(Block b, const uint32_t* rk, int rounds)
{
    uint32_t s0 = b.s0 ^ rk[0], s1 = b.s1 ^ rk[1], s2 = b.s2 ^ rk[2], s3 = b.s3 ^ rk[3];
    uint32_t t0, t1, t2, t3;
    // Runs rounds - 1 full rounds. New columns go to temporaries because each of them reads all
    // four old ones.
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        // ShiftRows is done by the choice of columns: row r of column c comes from column (c + r)
        // % 4, so t0 reads s0, s1, s2, s3 and t1 starts at s1.
        t0 = Te0[B0(s0)] ^ Te1[B1(s1)] ^ Te2[B2(s2)] ^ Te3[B3(s3)] ^ rk[0];
        t1 = Te0[B0(s1)] ^ Te1[B1(s2)] ^ Te2[B2(s3)] ^ Te3[B3(s0)] ^ rk[1];
        t2 = Te0[B0(s2)] ^ Te1[B1(s3)] ^ Te2[B2(s0)] ^ Te3[B3(s1)] ^ rk[2];
        t3 = Te0[B0(s3)] ^ Te1[B1(s0)] ^ Te2[B2(s1)] ^ Te3[B3(s2)] ^ rk[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, so it takes the plain S-box tables.
    return Block{Te40[B0(s0)] ^ Te41[B1(s1)] ^ Te42[B2(s2)] ^ Te43[B3(s3)] ^ rk[0],
                 Te40[B0(s1)] ^ Te41[B1(s2)] ^ Te42[B2(s3)] ^ Te43[B3(s0)] ^ rk[1],
                 Te40[B0(s2)] ^ Te41[B1(s3)] ^ Te42[B2(s0)] ^ Te43[B3(s1)] ^ rk[2],
                 Te40[B0(s3)] ^ Te41[B1(s0)] ^ Te42[B2(s1)] ^ Te43[B3(s2)] ^ rk[3]};
}

// The mirror of EncryptRounds. It walks rk forwards too, because InvertSchedule has already
// reversed the key order.
inline Block DecryptRounds(Block b, const uint32_t* rk, int rounds)
{
    uint32_t s0 = b.s0 ^ rk[0], s1 = b.s1 ^ rk[1], s2 = b.s2 ^ rk[2], s3 = b.s3 ^ rk[3];
    uint32_t t0, t1, t2, t3;
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        // InvShiftRows goes the other way: row r of column c comes from column (c - r) modulo 4,
        // so t0 reads s0, s3, s2, s1.
        t0 = Td0[B0(s0)] ^ Td1[B1(s3)] ^ Td2[B2(s2)] ^ Td3[B3(s1)] ^ rk[0];
        t1 = Td0[B0(s1)] ^ Td1[B1(s0)] ^ Td2[B2(s3)] ^ Td3[B3(s2)] ^ rk[1];
        t2 = Td0[B0(s2)] ^ Td1[B1(s1)] ^ Td2[B2(s0)] ^ Td3[B3(s3)] ^ rk[2];
        t3 = Td0[B0(s3)] ^ Td1[B1(s2)] ^ Td2[B2(s1)] ^ Td3[B3(s0)] ^ rk[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    rk += 4;
    return Block{Td40[B0(s0)] ^ Td41[B1(s3)] ^ Td42[B2(s2)] ^ Td43[B3(s1)] ^ rk[0],
                 Td40[B0(s1)] ^ Td41[B1(s0)] ^ Td42[B2(s3)] ^ Td43[B3(s2)] ^ rk[1],
                 Td40[B0(s2)] ^ Td41[B1(s1)] ^ Td42[B2(s0)] ^ Td43[B3(s3)] ^ rk[2],
                 Td40[B0(s3)] ^ Td41[B1(s2)] ^ Td42[B2(s1)] ^ Td43[B3(s0)] ^ rk[3]};
}

// Two independent blocks at once, so the table loads of one hide the
// latency of the other's.
inline void DecryptRounds2(Block& a, Block& b, const uint32_t* rk, int rounds)
{
    // Same rounds as DecryptRounds with both blocks under one key. The results replace a and b, so
    // a caller that still needs the ciphertext must keep its own copy.
    uint32_t a0 = a.s0 ^ rk[0], a1 = a.s1 ^ rk[1], a2 = a.s2 ^ rk[2], a3 = a.s3 ^ rk[3];
    uint32_t b0 = b.s0 ^ rk[0], b1 = b.s1 ^ rk[1], b2 = b.s2 ^ rk[2], b3 = b.s3 ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        // The t words belong to block a and the u words to block b. They alternate so that neither
        // block's lookups wait for the other's.
        const uint32_t t0 = Td0[B0(a0)] ^ Td1[B1(a3)] ^ Td2[B2(a2)] ^ Td3[B3(a1)] ^ rk[0];
        const uint32_t u0 = Td0[B0(b0)] ^ Td1[B1(b3)] ^ Td2[B2(b2)] ^ Td3[B3(b1)] ^ rk[0];
        const uint32_t t1 = Td0[B0(a1)] ^ Td1[B1(a0)] ^ Td2[B2(a3)] ^ Td3[B3(a2)] ^ rk[1];
        const uint32_t u1 = Td0[B0(b1)] ^ Td1[B1(b0)] ^ Td2[B2(b3)] ^ Td3[B3(b2)] ^ rk[1];
        const uint32_t t2 = Td0[B0(a2)] ^ Td1[B1(a1)] ^ Td2[B2(a0)] ^ Td3[B3(a3)] ^ rk[2];
        const uint32_t u2 = Td0[B0(b2)] ^ Td1[B1(b1)] ^ Td2[B2(b0)] ^ Td3[B3(b3)] ^ rk[2];
        const uint32_t t3 = Td0[B0(a3)] ^ Td1[B1(a2)] ^ Td2[B2(a1)] ^ Td3[B3(a0)] ^ rk[3];
        const uint32_t u3 = Td0[B0(b3)] ^ Td1[B1(b2)] ^ Td2[B2(b1)] ^ Td3[B3(b0)] ^ rk[3];
        a0 = t0; a1 = t1; a2 = t2; a3 = t3;
        b0 = u0; b1 = u1; b2 = u2; b3 = u3;
    }
    rk += 4;
    a = Block{Td40[B0(a0)] ^ Td41[B1(a3)] ^ Td42[B2(a2)] ^ Td43[B3(a1)] ^ rk[0],
              Td40[B0(a1)] ^ Td41[B1(a0)] ^ Td42[B2(a3)] ^ Td43[B3(a2)] ^ rk[1],
              Td40[B0(a2)] ^ Td41[B1(a1)] ^ Td42[B2(a0)] ^ Td43[B3(a3)] ^ rk[2],
              Td40[B0(a3)] ^ Td41[B1(a2)] ^ Td42[B2(a1)] ^ Td43[B3(a0)] ^ rk[3]};
    b = Block{Td40[B0(b0)] ^ Td41[B1(b3)] ^ Td42[B2(b2)] ^ Td43[B3(b1)] ^ rk[0],
              Td40[B0(b1)] ^ Td41[B1(b0)] ^ Td42[B2(b3)] ^ Td43[B3(b2)] ^ rk[1],
              Td40[B0(b2)] ^ Td41[B1(b1)] ^ Td42[B2(b0)] ^ Td43[B3(b3)] ^ rk[2],
              Td40[B0(b3)] ^ Td41[B1(b2)] ^ Td42[B2(b1)] ^ Td43[B3(b0)] ^ rk[3]};
}

inline Block LoadBlock(const unsigned char* p)
{
    return Block{Load32(p), Load32(p + 4), Load32(p + 8), Load32(p + 12)};
}

inline void StoreBlock(unsigned char* p, const Block& b)
{
    Store32(p, b.s0);
    Store32(p + 4, b.s1);
    Store32(p + 8, b.s2);
    Store32(p + 12, b.s3);
}

// ---------------------------------------------------------------------------
// The processor's AES instructions. The contexts are the table code's: the
// encryption words hold the round keys' bytes in order, and the decryption
// schedule is already the equivalent inverse cipher's (reversed, with
// InvMixColumns applied to the middle keys), which is what AESDEC expects.

std::atomic<bool> g_bTablesOnly{false};

#ifdef CV_AES_HARDWARE

bool ProcessorHasAes()
{
    // The static is set on the first call and kept. SSE4.1 is asked for as well because the
    // functions below are compiled for both features.
    static const bool s_bHas = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
    return s_bHas;
}

// The target attribute permits these instructions in this function alone, without a flag for the
// whole program. Such functions may run only after UseHardware has said yes. k must have room for
// rounds + 1 keys.
[[gnu::target("aes,sse4.1")]] inline void LoadRoundKeys(const uint32_t* rk, int rounds, __m128i* k)
{
    for (int r = 0; r <= rounds; ++r)
        k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 4 * r));
}

[[gnu::target("aes,sse4.1")]] inline __m128i EncryptHw(__m128i x, const __m128i* k, int rounds)
{
    // The first key is a plain XOR; then come rounds - 1 full rounds, and the last instruction
    // leaves out MixColumns, just as in the table code.
    x = _mm_xor_si128(x, k[0]);
    for (int r = 1; r < rounds; ++r)
        x = _mm_aesenc_si128(x, k[r]);
    return _mm_aesenclast_si128(x, k[rounds]);
}

[[gnu::target("aes,sse4.1")]] inline __m128i DecryptHw(__m128i x, const __m128i* k, int rounds)
{
    x = _mm_xor_si128(x, k[0]);
    for (int r = 1; r < rounds; ++r)
        x = _mm_aesdec_si128(x, k[r]);
    return _mm_aesdeclast_si128(x, k[rounds]);
}

[[gnu::target("aes,sse4.1")]] void CbcEncryptHw(const unsigned char* in, unsigned char* out, int nBlocks,
                                             unsigned char* iv, const uint32_t* rk, int rounds)
{
    // Room for the longest schedule: 14 rounds and the starting key.
    __m128i k[15];
    LoadRoundKeys(rk, rounds, k);
    __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    // One chain: the plain block takes the first round key before the
    // previous block is ready, so only one XOR and the rounds wait for it.
    for (; nBlocks > 0; --nBlocks, in += 16, out += 16) {
        // XOR can be done in any order, so plain ^ key ^ previous block equals the usual (plain ^
        // previous block) ^ key.
        const __m128i p = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), k[0]);
        __m128i x = _mm_xor_si128(p, cv);
        for (int r = 1; r < rounds; ++r)
            x = _mm_aesenc_si128(x, k[r]);
        // The cipher block just made is both the output and the chaining value of the next block,
        // which is why encryption cannot run blocks side by side.
        cv = _mm_aesenclast_si128(x, k[rounds]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), cv);
    }
    // The last cipher block is left in iv, so a further call can carry on the same chain.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), cv);
}

// Blocks are independent in CBC decryption: eight at a time keep the
// AES unit's pipeline full.
[[gnu::target("aes,sse4.1")]] void CbcDecryptHw(const unsigned char* in, unsigned char* out, int nBlocks,
                                             unsigned char* iv, const uint32_t* rk, int rounds)
{
    __m128i k[15];
    LoadRoundKeys(rk, rounds, k);
    auto load = [](const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    __m128i cv = load(iv);
    constexpr int kWay = 8;
    for (; nBlocks >= kWay; nBlocks -= kWay, in += 16 * kWay, out += 16 * kWay) {
        // c keeps the cipher blocks because each is needed again after decryption, when its place
        // in the buffer may already be overwritten.
        __m128i c[kWay], x[kWay];
        for (int i = 0; i < kWay; ++i) {  // read first: out may be in
            c[i] = load(in + 16 * i);
            x[i] = _mm_xor_si128(c[i], k[0]);
        }
        // The round loop is the outer one so that eight instructions that do not depend on each
        // other follow in a row. Swapping the loops gives the same bytes but loses the overlap.
        for (int r = 1; r < rounds; ++r)
            for (int i = 0; i < kWay; ++i)
                x[i] = _mm_aesdec_si128(x[i], k[r]);
        for (int i = 0; i < kWay; ++i) {
            x[i] = _mm_aesdeclast_si128(x[i], k[rounds]);
            // Block 0 is XORed with the last cipher block before this group, block i with its
            // neighbour c[i - 1].
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i),
                             _mm_xor_si128(x[i], i ? c[i - 1] : cv));
        }
        cv = c[kWay - 1];
    }
    // Takes the up to seven blocks left over: 19 blocks make two groups of eight and three single
    // ones.
    for (; nBlocks > 0; --nBlocks, in += 16, out += 16) {
        const __m128i c = load(in);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(DecryptHw(c, k, rounds), cv));
        cv = c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), cv);
}

// The block is loaded whole before the store, so in and out may be the same buffer. bDecrypt must
// match the kind of schedule at rk.
[[gnu::target("aes,sse4.1")]] void BlockHw(const unsigned char* in, unsigned char* out,
                                        const uint32_t* rk, int rounds, bool bDecrypt)
{
    __m128i k[15];
    LoadRoundKeys(rk, rounds, k);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     bDecrypt ? DecryptHw(x, k, rounds) : EncryptHw(x, k, rounds));
}

inline bool UseHardware()
{
    // Relaxed order is enough because the flag guards no other data, and either path gives the
    // same bytes.
    return ProcessorHasAes() && !g_bTablesOnly.load(std::memory_order_relaxed);
}

#else

inline bool UseHardware() { return false; }

#endif

// Turns an encryption schedule of `rounds` rounds into the equivalent
// inverse cipher's schedule, in the order decryption reads it.
void InvertSchedule(const uint32_t* ek, int rounds, struAesDecryptContext* ctx)
{
    uint32_t* dk = ctx->rk;
    // The outer two round keys only change places. With 10 rounds, words 40 to 43 go to the front
    // and words 0 to 3 to the end.
    for (int i = 0; i < 4; ++i) {
        dk[i] = ek[4 * rounds + i];
        dk[4 * rounds + i] = ek[i];
    }
    // The inverse round mixes columns before it adds the key, so the middle keys must be mixed the
    // same way. With 10 rounds, decryption round 1 gets the mixed encryption key 9.
    for (int r = 1; r < rounds; ++r)
        for (int i = 0; i < 4; ++i)
            dk[4 * r + i] = InvMixWord(ek[4 * (rounds - r) + i]);
}

// One key expansion for the three key lengths: nKeyWords 4, 6 or 8 words of
// key give rounds + 1 round keys. The S-box lookups index by key bytes as any
// table expansion does; the cipher's own rounds do the same.
void ExpandKey(const unsigned char* key, int nKeyWords, int rounds, uint32_t* w)
{
    for (int i = 0; i < nKeyWords; ++i)
        w[i] = Load32(key + 4 * i);
    // 44, 52 or 60 words for 10, 12 or 14 rounds; w must have room for them.
    const int nWords = 4 * (rounds + 1);
    // nInKey follows i % nKeyWords without a division, and nRcon counts the constants used so far.
    for (int i = nKeyWords, nRcon = 0, nInKey = 0; i < nWords; ++i) {
        uint32_t t = w[i - 1];
        // The first word of each key-length group is rotated, substituted and given a round
        // constant, which falls into lane 0.
        if (nInKey == 0)
            t = SubRotWord(t) ^ kRcon[nRcon++];
        else if (nKeyWords > 6 && nInKey == 4)
            t = SubWord(t);
        // Each word builds on the one a full key length earlier, so the words must be made in
        // rising order.
        w[i] = w[i - nKeyWords] ^ t;
        if (++nInKey == nKeyWords)
            nInKey = 0;
    }
}

int ExpandEncryptKey(const unsigned char* key, int nKeyWords, struAesEncryptContext* ctx)
{
    // 4, 6 and 8 key words give 10, 12 and 14 rounds.
    const int rounds = nKeyWords + 6;
    ExpandKey(key, nKeyWords, rounds, ctx->rk);
    // Gives 160, 192 or 224, the values RoundsOf accepts.
    ctx->info = static_cast<uint32_t>(16 * rounds);
    return 0;
}

int ExpandDecryptKey(const unsigned char* key, int nKeyWords, struAesDecryptContext* ctx)
{
    const int rounds = nKeyWords + 6;
    // Holds the encryption schedule while it is inverted; 60 words fit the longest one, 15 round
    // keys of four words.
    uint32_t ek[60];
    ExpandKey(key, nKeyWords, rounds, ek);
    // The inverse schedule is derived from the finished encryption schedule, so the expansion has
    // to come first.
    InvertSchedule(ek, rounds, ctx);
    ctx->info = static_cast<uint32_t>(16 * rounds);
    return 0;
}

} // namespace

int AesExpandEncryptKey128(const unsigned char* key, struAesEncryptContext* ctx)
{
    return ExpandEncryptKey(key, 4, ctx);
}

int AesExpandEncryptKey192(const unsigned char* key, struAesEncryptContext* ctx)
{
    return ExpandEncryptKey(key, 6, ctx);
}

int AesExpandEncryptKey256(const unsigned char* key, struAesEncryptContext* ctx)
{
    return ExpandEncryptKey(key, 8, ctx);
}

int AesExpandDecryptKey128(const unsigned char* key, struAesDecryptContext* ctx)
{
    return ExpandDecryptKey(key, 4, ctx);
}

int AesExpandDecryptKey192(const unsigned char* key, struAesDecryptContext* ctx)
{
    return ExpandDecryptKey(key, 6, ctx);
}

int AesExpandDecryptKey256(const unsigned char* key, struAesDecryptContext* ctx)
{
    return ExpandDecryptKey(key, 8, ctx);
}

int AesSetEncryptKey(const unsigned char* key, int keyLength, struAesEncryptContext* ctx)
{
    // The length may be given in bytes or in bits, and the two sets of numbers do not overlap.
    // Another length answers 1 and leaves the context as it was.
    switch (keyLength) {
    case 16: case 128: return AesExpandEncryptKey128(key, ctx);
    case 24: case 192: return AesExpandEncryptKey192(key, ctx);
    case 32: case 256: return AesExpandEncryptKey256(key, ctx);
    default: return 1;
    }
}

int AesSetDecryptKey(const unsigned char* key, int keyLength, struAesDecryptContext* ctx)
{
    // Takes the same lengths as AesSetEncryptKey but fills the reversed, mixed schedule that only
    // the decryption calls can use.
    switch (keyLength) {
    case 16: case 128: return AesExpandDecryptKey128(key, ctx);
    case 24: case 192: return AesExpandDecryptKey192(key, ctx);
    case 32: case 256: return AesExpandDecryptKey256(key, ctx);
    default: return 1;
    }
}

// ---------------------------------------------------------------------------

int AesEncryptBlock(const unsigned char* in, unsigned char* out, const struAesEncryptContext* ctx)
{
    // An unknown info word ends the call with 1 before out is written.
    const int rounds = RoundsOf(ctx->info);
    if (!rounds)
        return 1;
#ifdef CV_AES_HARDWARE
    if (UseHardware()) {
        BlockHw(in, out, ctx->rk, rounds, false);
        return 0;
    }
#endif
    // The whole block is loaded before it is stored, so encrypting in place works.
    StoreBlock(out, EncryptRounds(LoadBlock(in), ctx->rk, rounds));
    return 0;
}

int AesDecryptBlock(const unsigned char* in, unsigned char* out, const struAesDecryptContext* ctx)
{
    const int rounds = RoundsOf(ctx->info);
    if (!rounds)
        return 1;
#ifdef CV_AES_HARDWARE
    if (UseHardware()) {
        BlockHw(in, out, ctx->rk, rounds, true);
        return 0;
    }
#endif
    // The table path for one block; the answer is the same as from BlockHw.
    StoreBlock(out, DecryptRounds(LoadBlock(in), ctx->rk, rounds));
    return 0;
}

// The chaining value is kept in four words for the whole call and written
// back at the end; the context is checked before anything is touched, so a
// failing call leaves the buffers and the chaining value as they were.

int AesCbcEncrypt(const unsigned char* in, unsigned char* out, int length, unsigned char* iv,
                  const struAesEncryptContext* ctx)
{
    const int rounds = CbcRounds(length, ctx->info);
    // Turns the three-way answer of CbcRounds into the return code: refused is 1, an empty run is
    // 0 with iv unchanged.
    if (rounds <= 0)
        return rounds < 0 ? 1 : 0;
#ifdef CV_AES_HARDWARE
    if (UseHardware()) {
        CbcEncryptHw(in, out, length / AES_BLOCK_SIZE, iv, ctx->rk, rounds);
        return 0;
    }
#endif
    Block cv = LoadBlock(iv);
    for (int n = length / AES_BLOCK_SIZE; n > 0; --n, in += 16, out += 16) {
        const Block p = LoadBlock(in);
        // Each plain block is mixed with the previous cipher block, the first with iv, and the
        // result becomes the next chaining value.
        cv = EncryptRounds(Block{p.s0 ^ cv.s0, p.s1 ^ cv.s1, p.s2 ^ cv.s2, p.s3 ^ cv.s3},
                           ctx->rk, rounds);
        StoreBlock(out, cv);
    }
    StoreBlock(iv, cv);
    return 0;
}

int AesCbcDecrypt(const unsigned char* in, unsigned char* out, int length, unsigned char* iv,
                  const struAesDecryptContext* ctx)
{
    const int rounds = CbcRounds(length, ctx->info);
    if (rounds <= 0)
        return rounds < 0 ? 1 : 0;
#ifdef CV_AES_HARDWARE
    if (UseHardware()) {
        CbcDecryptHw(in, out, length / AES_BLOCK_SIZE, iv, ctx->rk, rounds);
        return 0;
    }
#endif
    Block cv = LoadBlock(iv);
    int n = length / AES_BLOCK_SIZE;
    // Two blocks per pass; an odd last block is left for the code after the loop, so 5 blocks make
    // two pairs and one single.
    for (; n >= 2; n -= 2, in += 32, out += 32) {
        const Block c1 = LoadBlock(in);  // saved first: out may be in
        const Block c2 = LoadBlock(in + 16);
        // DecryptRounds2 overwrites its arguments, so it works on copies while c1 and c2 stay for
        // the chaining.
        Block p1 = c1, p2 = c2;
        DecryptRounds2(p1, p2, ctx->rk, rounds);
        StoreBlock(out, Block{p1.s0 ^ cv.s0, p1.s1 ^ cv.s1, p1.s2 ^ cv.s2, p1.s3 ^ cv.s3});
        // The second block chains to c1, the first to the value carried in from before the pair.
        StoreBlock(out + 16, Block{p2.s0 ^ c1.s0, p2.s1 ^ c1.s1, p2.s2 ^ c1.s2, p2.s3 ^ c1.s3});
        cv = c2;
    }
    // n is 0 or 1 here.
    if (n) {
        const Block c = LoadBlock(in);
        const Block p = DecryptRounds(c, ctx->rk, rounds);
        StoreBlock(out, Block{p.s0 ^ cv.s0, p.s1 ^ cv.s1, p.s2 ^ cv.s2, p.s3 ^ cv.s3});
        cv = c;
    }
    // iv ends as the last cipher block, as it does after encryption, so a long run can be split
    // over several calls at block boundaries.
    StoreBlock(iv, cv);
    return 0;
}

void AesUseTablesOnly(bool bTablesOnly)
{
    // Applies to the whole process. A call that has already chosen its path finishes on it; later
    // calls see the new setting.
    g_bTablesOnly.store(bTablesOnly, std::memory_order_relaxed);
}

bool AesUsesHardware()
{
    // Tells which path a cipher call would take now, with both the processor and the flag taken
    // into account.
    return UseHardware();
}
