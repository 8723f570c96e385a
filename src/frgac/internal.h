// Shared between the files of the fragmented-text reader; not for other
// modules (their interface is frgac.h).
#pragma once

#include <cstdint>

#include "frgac/frgac.h"
#include "msg/msg.h"

// Numbered reports of a directory file that fails its checks (severity 15),
// with the arguments each takes.
enum : long {
  // (id, path)
  FRGAC_MSG_SHORT_HEADER = M50001_DIRECTORY_FILE_IS_SHORTER_THAN_ITS,
  // (id, path, field, value)
  FRGAC_MSG_BAD_WORD = M50002_DIRECTORY_FILE_IS_WHICH_IS_OUT_OF_RANGE,
  // (id, path, part, offset, bytes, file size)
  FRGAC_MSG_OUTSIDE = M50003_DIRECTORY_FILE_OFFSET_BYTES_LIES_OUTSIDE_FILE_BYTES,
  // (id, path, table, entries, pairs, per block, needed)
  FRGAC_MSG_BLOCKS = M50004_DIRECTORY_FILE_BLOCK_INDEX_HAS_ENTRIES_BUT_PAIRS,
  // (id, path, table, pair)
  FRGAC_MSG_ORDER = M50005_DIRECTORY_FILE_TABLE_IS_NOT_SORTED_BY_POSITION,
  // (id, path, position)
  FRGAC_MSG_FIRST_PAIR = M50006_DIRECTORY_FILE_TABLE_STARTS_AT_POSITION,
  // (id, path, position, logical length)
  FRGAC_MSG_LAST_PAIR = M50007_DIRECTORY_FILE_TABLE_ENDS_AT_POSITION,
  // (id, path, count)
  FRGAC_MSG_FEW_NAMES = M50008_DIRECTORY_FILE_NAMES_TEXT_HOLDS_FEWER_THAN_NAMES,
  // (id, path, record, index, names)
  FRGAC_MSG_NAME_INDEX = M50009_DIRECTORY_FILE_FRAGMENT_RECORD_NAMES_FRAGMENT_BUT_THERE,
  // (id, path, record, start, length, physical length)
  FRGAC_MSG_TILING = M50010_DIRECTORY_FILE_FRAGMENT_RECORD_START_LENGTH_LEAVES_GAP,
  // (id, path, block, position, index entry)
  FRGAC_MSG_BLOCK_START = M50011_DIRECTORY_FILE_BLOCK_OF_TABLE_STARTS_AT_POSITION,
  // (id, physical address, name)
  FRGAC_MSG_NEGATIVE = M50012_PHYSICAL_ADDRESS_OF_IS_NEGATIVE,
  // (id, path), severity 16
  FRGAC_MSG_NO_SIZE = M50013_CANNOT_FIND_SIZE_OF_DIRECTORY_FILE,
};

// Reads count words at a byte offset of the directory file into out, in
// native order; false after a report.
bool frgac_read_words(FrgacText* t, int64_t offset, size_t count, int32_t* out);
// The directory file's path, for messages.
std::string frgac_directory_path(const FrgacText* t);
// The pair of table A that covers logical address a (1 <= a <= L + 1) and
// the position where its range ends (the next pair's, or the next block's
// first, or INT64_MAX after the last pair); false after a report.
bool frgac_find_pair(FrgacText* t, int64_t a, FrgacPair* pair, int64_t* end);
// Block-cache ownership: a fresh id per open, and dropping an id's records.
uint64_t frgac_new_owner();
void frgac_cache_forget(uint64_t owner);
