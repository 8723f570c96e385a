#!/usr/bin/env bash
# Usage: make_frg.sh DIR DOCUMENT...
#
# Writes DIR/frg.1.0, the directory file of a fragmented text made of the
# documents laid end to end in the order given. The documents stay as they
# are; their names are stored as given and opened from the folder the
# programs run in. A data dictionary names the text with
#   <File><SysName>any name</SysName><FrgDir>DIR</FrgDir>
#         <Major>1</Major><Minor>0</Minor></File>
# and positions in it count from the first byte of the first document.
#
# The file is 32-bit little-endian words: a header of 19 words, table A
# mapping logical address a (from 1) to physical address a - 1, a block
# index of table A, one fragment record {physical start, length, offset in
# the file, name number} per document, then the names, each ended by NUL.
set -eu
# Name lengths are counted in bytes, whatever the caller's locale.
export LC_ALL=C
if [ $# -lt 2 ]; then
  echo "usage: $0 DIR DOCUMENT..." >&2
  exit 2
fi
dir=$1
shift

le32() {
  local n
  for n in "$@"; do
    printf "\\x$(printf %02x $(( n & 255 )))\\x$(printf %02x $(( (n >> 8) & 255 )))"
    printf "\\x$(printf %02x $(( (n >> 16) & 255 )))\\x$(printf %02x $(( (n >> 24) & 255 )))"
  done
}

total=0; records=(); names_length=0; index=0
for d in "$@"; do
  size=$(wc -c < "$d")
  records+=("$total" "$size" 0 "$index")
  total=$(( total + size )); names_length=$(( names_length + ${#d} + 1 )); index=$(( index + 1 ))
done
mkdir -p "$dir"
# Header: flags (table A), major 1, minor 0, 2 pairs in table A, none in
# B, physical and logical length, 1 block of A, none of B, 2 pairs a block,
# offsets of table A (76), B (none), block index A (92), B (none), the
# number of names, their offset, the number of records, their offset (96),
# the length of the names.
{
  le32 1 1 0 2 0 "$total" "$total" 1 0 2 76 0 92 0 "$#" $(( 96 + 16 * $# )) "$#" 96 "$names_length"
  le32 1 -1 $(( total + 2 )) 0
  le32 1
  le32 "${records[@]}"
  for d in "$@"; do printf '%s\0' "$d"; done
} > "$dir/frg.1.0"
