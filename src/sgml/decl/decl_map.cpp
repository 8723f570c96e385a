// The SHORTREF declaration: a short-reference map, pairs of a literal that
// names a short-reference delimiter and the entity it is mapped to.
#include <cstring>

#include "sgml/lex/chclass.h"
#include "sgml/entities/entity.h"
#include "sgml/messages/message.h"
#include "sgml/models/shortref.h"
#include "sgml/decl/prolog.h"
#include "sgml/entities/settings.h"
#include "sgml/messages/trace.h"
#include "sgml/parser_state.h"

namespace {

// Takes a map that its declaration did not define out of the list again.
void map_remove(ShortRefMap* map) {
  // Walks the links by address, so the matching map can be unlinked even when it is the head of
  // the list.
  for (ShortRefMap** p = &sgml_tables.maps; *p != nullptr; p = &(*p)->next)
    if (*p == map) {
      *p = map->next;
      return;
    }
}

}  // namespace

void decl_shortref() {
  md_begin(kKwSHORTREF);
  if (!sgml_settings().shortref_sgmlref)
    md_error(P198_CONCRETE_SYNTAX_DOES_NOT_HAVE_ANY, nullptr, nullptr);
  unsigned char* buffer = md_buffer();
  if (!md_read_name(buffer, 1, "1: map nm")) return;
  int code = MD_NAME;
  md_subject(buffer);
  ShortRefMap* map = srmap_find(buffer);
  // A non-null slot 0 marks a map whose SHORTREF declaration was already read, because it is set
  // only at the end. A map that USEMAP only named has it null and is filled in here.
  if (map != nullptr && map->entities[0] != nullptr) {
    md_terminate(code, P56_DUPLICATE_SPECIFICATION_OCCURRED_FOR_DUPLICATE_IGNORED,
                 name_chars(buffer));
    return;
  }
  unsigned char map_name[512];
  // The name is kept apart because buffer is reused for each parameter read below.
  std::memcpy(map_name, buffer, buffer[0]);
  const bool named_before = map != nullptr;
  // Slot 0 holds the marker, so delimiter indexes run from 1 to kShortRefDelimiters.
  if (map == nullptr) map = srmap_define(map_name, kShortRefDelimiters + 1);
  int pairs = 0;
  // Marks the delimiters that this declaration maps, so that only they are given a character class
  // at the end.
  int newly[kShortRefDelimiters + 1] = {};
  for (;;) {
    code = md_param(buffer, 1);
    md_trace(code, "2: SR string");
    if (code != MD_LITERAL) break;
    int index = shortref_delimiter_index(buffer, md_state.length);
    // Index 0 means the literal is not a short-reference delimiter. The declaration ends, and a
    // map it created itself is unlinked again.
    if (index == 0) {
      std::string text(reinterpret_cast<const char*>(buffer), md_state.length);
      md_terminate(code, P124_NOT_VALID_SHORT_REFERENCE_DELIMITER, text.c_str());
      if (!named_before) map_remove(map);
      return;
    }
    if (!md_read_name(buffer, 2, "3: entity")) {
      if (!named_before) map_remove(map);
      return;
    }
    EntityRecord* entity = entfind(buffer);
    // An entity not declared yet gets a placeholder record, so that the map can point at it.
    if (entity == nullptr) entity = entdef(buffer, ENT_PLACEHOLDER, nullptr, 0);
    if (map->entities[index] != nullptr) {
      md_error(P56_DUPLICATE_SPECIFICATION_OCCURRED_FOR_DUPLICATE_IGNORED,
               index <= 8 ? ShortRefNames[index] : ShortRefDelims[index], nullptr);
      // The first entity mapped to a delimiter is kept, and the loop goes on with the next
      // literal.
      continue;
    }
    map->entities[index] = entity;
    newly[index] = 1;
    ++pairs;
  }
  if (pairs == 0) {
    md_terminate(code, code == MD_MDC ? P28_ONE_OR_MORE_PARAMETERS_MISSING
                                      : P123_PARAMETER_MUST_BE_LITERAL);
    if (!named_before) map_remove(map);  // a map named by USEMAP stays named
    return;
  }
  md_end(code);
  // Marks the map as declared, which the duplicate test above relies on.
  map->entities[0] = reinterpret_cast<EntityRecord*>(map);
  for (int i = 1; i <= kShortRefDelimiters; ++i)
    if (newly[i]) shortref_delimiter_class(i);
  sgml_settings().capacities[kMAPCAP].count += 1;
  if (trace_on.ent) srmap_trace("SHORTREF", map, name_chars(map->name));
}
