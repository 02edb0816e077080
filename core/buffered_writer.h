#pragma once

#include <cstdint>

// One process-wide write buffer of 100,000,000 bytes through which long
// outputs reach a file in large pieces: BeginBufferedWrite, any number of
// BufferedWrite, EndBufferedWrite, all on one open descriptor. Only one
// sequence may run at a time in the whole process. The caller opens and
// closes the file.
//
// Every write failure (disk full included) is returned to the caller, who
// must then treat the output as not written: 1 means success, 0 failure
// with errno from the failing write.
constexpr uint64_t BUFFERED_WRITE_CAPACITY = 100000000;

// Takes the buffer if there is none, and empties it.
void BeginBufferedWrite();
// Appends the bytes; the buffer goes to the file first when they do not
// fit, and a piece at least as large as the buffer goes straight to it.
int BufferedWrite(int fd, const void* pData, uint32_t nCount);
// Room for nCount bytes at the end of the buffer, for a producer that
// makes its output in place instead of copying it in: the buffer goes to the
// file first when they do not fit. The buffer starts on a page boundary, so
// room taken in steps of whole pages is on one too. *ppSpace is null when
// there is no buffer or nCount is not below its capacity (use BufferedWrite
// then). Returns 0 when the write that made room failed (errno set), else 1.
// The bytes count only once BufferedWriteCommit takes them.
int BufferedWriteReserve(int fd, uint32_t nCount, uint8_t** ppSpace);
// Appends the first nCount bytes of the room the last reserve gave.
void BufferedWriteCommit(uint32_t nCount);
// Writes what the buffer holds now and keeps the buffer. A producer that
// hands over its output in steps of about a megabyte keeps reusing the
// buffer's first bytes, which stay in the processor's cache, instead of
// streaming through 100 MB of cold memory. Returns 0 when the write failed
// (errno set), else 1.
int BufferedWriteFlush(int fd);
// Writes what the buffer holds and gives the buffer back. Nothing to do
// (returns 1) without a preceding BeginBufferedWrite.
int EndBufferedWrite(int fd);

// Tests only: the capacity the next buffer is taken with (0 restores
// BUFFERED_WRITE_CAPACITY).
void SetBufferedWriteCapacityForTests(uint64_t nCapacity);
