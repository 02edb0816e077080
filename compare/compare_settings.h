#pragma once

#include <cstdint>

// The compare settings as the engine uses them. Start-up fills them with
// ReadCompareSettings; until then they hold the defaults.
constexpr int64_t CMP_DEFAULT_PREFETCHING_LINE_NUMBER = 1000000;
constexpr int64_t CMP_MIN_PREFETCHING_LINE_NUMBER = 1000;
constexpr int64_t CMP_MAX_PREFETCHING_LINE_NUMBER = 1000000000000000000LL;
constexpr int64_t CMP_DEFAULT_CAPACITY_TO_PREFETCHING = 3;
constexpr int64_t CMP_MIN_CAPACITY_TO_PREFETCHING = 2;
constexpr int64_t CMP_MAX_CAPACITY_TO_PREFETCHING = 100;
constexpr int CMP_DEFAULT_MD5_KEY_LENGTH = 32;
constexpr int CMP_MIN_MD5_KEY_LENGTH = 4;
constexpr int CMP_MAX_MD5_KEY_LENGTH = 32;

// A window is rebuilt when fewer lines than this remain in it.
extern int64_t g_nCmpPrefetchingLineNumber;
// Window size as a multiple of the prefetch count.
extern int64_t g_nCmpCapacityToPrefetching;
// 1: keys of g_nCmpMd5KeyLength bytes or more become a digest prefix.
extern int g_bCmpCompareMd5Values;
extern int g_nCmpMd5KeyLength;

// Reads CMP_PREFETCHING_LINE_NUMBER, CMP_CAPACITY_TO_PREFETCHING_LINE_NUMBER,
// CMP_COMPARE_MD5_VALUES and CMP_MD5_KEY_LENGTH. A missing or out-of-range
// value takes its default; each value used is put back into the settings
// map, so the next write of CONFIG.DATA stores it.
void ReadCompareSettings();
