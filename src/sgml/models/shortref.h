// Short-reference maps beside the content models: the delimiters of the
// reference concrete syntax that a map can name, the content class table's
// part in recognising them, the map of "#EMPTY", and the entity trace of a
// map. The SHORTREF and USEMAP declarations (decl/) fill and assign maps;
// the content parser (instance/) reads the map in force.
#pragma once

#include "sgml/entities/tables.h"

// The short-reference delimiters 1 to 32 of the reference concrete syntax
// ("B" a blank sequence), and the names messages give delimiters 1 to 8.
constexpr int kShortRefDelimiters = 32;
extern const char* const ShortRefDelims[kShortRefDelimiters + 1];
extern const char* const ShortRefNames[9];
// Indexes of the delimiters that the content parser finds by their shape
// (record ends, blanks) or looks up by name.
enum ShortRefIndex : int {
  SR_TAB = 1,
  SR_RE = 2,
  SR_RS = 3,
  SR_RS_B = 4,
  SR_RS_RE = 5,
  SR_RS_B_RE = 6,
  SR_B_RE = 7,
  SR_SPACE = 8,
  SR_BB = 9,
  SR_HYPHEN = 19,
  SR_HYPHENS = 20,
  SR_RSQB = 26,
};

// The delimiter whose characters are text (length characters), 1 to 32;
// 0 when none is.
int shortref_delimiter_index(const unsigned char* text, int length);
// A map has just mapped delimiter index: the content class table learns
// its character when it is not recognised as it is.
void shortref_delimiter_class(int index);

// The map of "#EMPTY": no short reference is mapped. Made on first use;
// the content parser asks for it at every step, hence inline.
extern inline ShortRefMap*& empty_map_record;  // in sgml_parser (parser_state.h)
ShortRefMap* empty_map_make();
inline ShortRefMap* empty_map() {
  return empty_map_record != nullptr ? empty_map_record : empty_map_make();
}
// The name a trace shows for a map in force: "#EMPTY" for none.
const char* map_trace_name(const ShortRefMap* map);
// The entity trace of a map (label "SHORTREF", "USEMAP", "STACK"): its
// name and record and what it is for (owner), then each delimiter it maps.
void srmap_trace(const char* label, const ShortRefMap* map, const char* owner);
