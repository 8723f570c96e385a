// Stop-word mask rows, the classifier record and its hash.
#include <algorithm>

#include "msg/msg.h"
#include "pitcl/pitcl.h"

// Builds one mask row per character position, plus one: bit k of rows[i][ch] is set when stop word
// k has ch at position i, and bit k of rows[len][' '] marks where word k ends. Row 0's space entry
// is then set to all ones. Example: for {"a","an"}, rows[0]['a'] is 3, rows[1][' '] is 1,
// rows[1]['n'] is 2, and rows[2][' '] is 2. Too many words reports severity 9 and returns 9 with
// rows left empty.
int pitcl_stop_masks(const std::vector<std::string>& words, std::vector<MaskRow>* rows) {
  rows->clear();
  if (words.size() > PITCL_MAX_STOP_WORDS) {
    vq_report(9, GetMsgNumText(M150001_TOO_MANY_STOP_WORDS_FOR_THIS));
    return 9;
  }
  size_t longest = 0;
  for (const std::string& w : words) longest = std::max(longest, w.size());
  rows->assign(longest + 1, MaskRow{});
  for (size_t k = 0; k < words.size(); ++k) {
    const uint32_t bit = 1u << k;
    const std::string& w = words[k];
    for (size_t i = 0; i < w.size(); ++i) (*rows)[i][static_cast<unsigned char>(w[i])] |= bit;
    (*rows)[w.size()][' '] |= bit;
  }
  (*rows)[0][' '] = 0xFFFFFFFFu;
  return 0;
}

Classifier* pitclbc(const unsigned char map[256], const std::vector<std::string>& stop_words,
                    const std::vector<std::string>* definitions) {
  auto* classifier = new Classifier;
  for (int i = 0; i < 256; ++i) classifier->map[i] = map[i];
  // One flag per {preceding, starting} character pair, indexed as preceding * 256 + starting.
  classifier->pairs.assign(65536, 0);
  if (pitcl_stop_masks(stop_words, &classifier->masks) != 0) {
    delete classifier;
    return nullptr;
  }
  if (definitions != nullptr) {
    for (const std::string& d : *definitions) {
      CharSet before, start;
      // Any bad definition frees the whole classifier and yields null, even after earlier
      // definitions were applied.
      if (pitcl_parse_definition(d.c_str(), PITCL_ALPHABET, &before, &start) != 0) {
        delete classifier;
        return nullptr;
      }
      // Flags every preceding character paired with every starting character; later definitions
      // only add flags.
      for (int p = 0; p < 256; ++p) {
        if (!before[p]) continue;
        for (int c = 0; c < 256; ++c) {
          if (start[c]) classifier->pairs[p * 256 + c] = 1;
        }
      }
    }
  }
  return classifier;
}

// Three running hashes with multiplier 3277, over the map, the pair table and the mask words,
// combined with fixed weights.
int32_t pitclhs(const Classifier* classifier) {
  // Unsigned arithmetic: the sums wrap modulo 2^32 by definition.
  uint32_t a = 0, b = 0, c = 0;
  for (unsigned char m : classifier->map) {
    // Each byte is read as a signed 8-bit value, so bytes of 128 and above add negative amounts.
    a = a * 3277u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(m)));
  }
  for (unsigned char t : classifier->pairs) {
    b = b * 3277u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(t)));
  }
  for (const MaskRow& row : classifier->masks) {
    for (uint32_t mask : row) c = c * 3277u + mask;
  }
  return static_cast<int32_t>(b * 5941u + a * 8390u + c * 9516u);
}

void pitclfr(Classifier* classifier) { delete classifier; }
