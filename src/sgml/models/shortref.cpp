// Short-reference maps: the delimiters of the reference concrete syntax,
// their classes in the content class table, the map of "#EMPTY" and the
// entity trace of a map.
#include "sgml/models/shortref.h"

#include <cstring>

#include "sgml/counted.h"
#include "sgml/entities/entity.h"
#include "sgml/lex/chclass.h"
#include "sgml/messages/trace.h"
#include "sgml/parser_state.h"

// The short-reference delimiters of the reference concrete syntax, 1 to 32
// ("B" stands for a blank sequence), with the names messages show.
const char* const ShortRefDelims[kShortRefDelimiters + 1] = {
    nullptr, "\t", "\r", "\n", "\nB", "\n\r", "\nB\r", "B\r", " ", "BB", "\"", "#",
    "%",     "'",  "(",  ")",  "*",   "+",    ",",      "-",   "--", ":",  ";",  "=",
    "@",     "[",  "]",  "^",  "_",   "{",    "|",      "}",   "~"};
// Only delimiters 1 to 8 (tab, record ends and blanks) have names here, because their characters
// do not print. Slot 0 is unused, as in ShortRefDelims.
const char* const ShortRefNames[9] = {
    nullptr, "&#TAB;", "&#RE;", "&#RS;", "&#RS;B", "&#RS;&#RE;", "&#RS;B&#RE;", "B&#RE;",
    "&#SPACE;"};

// Compares the length before the bytes, so "-" (19) never matches the text "--". For example, text
// "--" with length 2 returns 20. A length that matches no delimiter, such as 0, returns 0.
int shortref_delimiter_index(const unsigned char* text, int length) {
  for (int i = 1; i <= kShortRefDelimiters; ++i) {
    const char* d = ShortRefDelims[i];
    if (static_cast<int>(std::strlen(d)) == length && std::memcmp(d, text, length) == 0) return i;
  }
  return 0;
}

// Single-character delimiters 12 to 18 ("%" to ","), 21 to 24 (":" to "@") and 27 to 32 ("^" to
// "~") mark their character SRCHAR. Index 14, for example, marks '('. Space (8) marks SRSPACE, and
// every other index leaves the table unchanged.
void shortref_delimiter_class(int index) {
  if ((index >= 12 && index <= 18) || (index >= 21 && index <= 24) ||
      (index >= 27 && index <= 32)) {
    ContentClass[static_cast<unsigned char>(ShortRefDelims[index][0])] = lexclass::content::SRCHAR;
  } else if (index == SR_SPACE) {
    ContentClass[static_cast<unsigned char>(' ')] = lexclass::content::SRSPACE;
  }
}

// Slots 0 to 32 are all null except slot 0, which points back at the map. usemap_in_content treats
// a non-null entities[0] as a declared map, so "#EMPTY" passes that check. The map is made once
// per parser state.
ShortRefMap* empty_map_make() {
  static constexpr auto kName = counted_literal("#EMPTY");
  if (empty_map_record == nullptr) {
    ShortRefMap* map = static_cast<ShortRefMap*>(sgml_calloc(sizeof(ShortRefMap)));
    map->name = save_name(kName.data());
    map->count = 33;
    map->entities = static_cast<EntityRecord**>(sgml_calloc(sizeof(EntityRecord*) * 33));
    map->entities[0] = reinterpret_cast<EntityRecord*>(map);
    empty_map_record = map;
  }
  return empty_map_record;
}

const char* map_trace_name(const ShortRefMap* map) {
  return map == nullptr || map->name == nullptr ? "#EMPTY" : name_chars(map->name);
}

void srmap_trace(const char* label, const ShortRefMap* map, const char* owner) {
  // A missing map, the "#EMPTY" map and a map without an entity table are all traced without a
  // name or record.
  if (map == nullptr || map == empty_map() || map->entities == nullptr) {
    trace_srmap(label, nullptr, nullptr, owner);
    return;
  }
  trace_srmap(label, name_chars(map->name), map, owner);
  // The loop is bounded by both the map's count and 32, so a short table is not read past its end.
  for (int i = 1; i < map->count && i <= kShortRefDelimiters; ++i) {
    const EntityRecord* e = map->entities[i];
    if (e != nullptr)
      trace_srmap_entry(i <= 8 ? ShortRefNames[i] : ShortRefDelims[i], static_cast<unsigned>(i), e,
                        name_chars(e->name));
  }
}
