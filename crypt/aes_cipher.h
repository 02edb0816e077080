#pragma once
// AES (128/192/256-bit keys) and CBC over whole 16-byte blocks.
// All operations return 0 on success and 1 on failure; none allocates.

#include <cstdint>

inline constexpr int AES_BLOCK_SIZE = 16;

// Expanded key for one direction. info's low byte is 16 x rounds
// (160, 192 or 224); any other value marks the context as not set up.
struct struAesEncryptContext
{
    uint32_t rk[60];
    uint32_t info;
};

struct struAesDecryptContext
{
    uint32_t rk[60];
    uint32_t info;
};

// Key length in bytes (16, 24, 32) or bits (128, 192, 256).
int AesSetEncryptKey(const unsigned char* key, int keyLength, struAesEncryptContext* ctx);
int AesSetDecryptKey(const unsigned char* key, int keyLength, struAesDecryptContext* ctx);

int AesExpandEncryptKey128(const unsigned char* key, struAesEncryptContext* ctx);
int AesExpandEncryptKey192(const unsigned char* key, struAesEncryptContext* ctx);
int AesExpandEncryptKey256(const unsigned char* key, struAesEncryptContext* ctx);
int AesExpandDecryptKey128(const unsigned char* key, struAesDecryptContext* ctx);
int AesExpandDecryptKey192(const unsigned char* key, struAesDecryptContext* ctx);
int AesExpandDecryptKey256(const unsigned char* key, struAesDecryptContext* ctx);

// One block; in and out may be the same buffer.
int AesEncryptBlock(const unsigned char* in, unsigned char* out, const struAesEncryptContext* ctx);
int AesDecryptBlock(const unsigned char* in, unsigned char* out, const struAesDecryptContext* ctx);

// CBC over length / 16 blocks; length must be a multiple of 16 (else 1,
// nothing touched). iv is the caller's chaining value: it holds the last
// ciphertext block afterwards, so consecutive calls continue one chain.
// in and out may be the same buffer.
int AesCbcEncrypt(const unsigned char* in, unsigned char* out, int length, unsigned char* iv,
                  const struAesEncryptContext* ctx);
int AesCbcDecrypt(const unsigned char* in, unsigned char* out, int length, unsigned char* iv,
                  const struAesDecryptContext* ctx);

// The processor's AES instructions serve every call when it has them
// (checked once at run time); the table code is the fallback. Both give the
// same bytes. AesUseTablesOnly(true) forces the table code (tests and
// benchmarks compare the two); AesUsesHardware says which path runs.
void AesUseTablesOnly(bool bTablesOnly);
bool AesUsesHardware();
