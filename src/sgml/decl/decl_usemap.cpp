// The USEMAP declaration: the map (or "#EMPTY") of element types.
#include <cstring>
#include "sgml/lex/chclass.h"
#include "sgml/entities/entity.h"
#include "sgml/messages/message.h"
#include "sgml/models/shortref.h"
#include "sgml/decl/prolog.h"
#include "sgml/entities/settings.h"
#include "sgml/parser_state.h"
#include "sgml/switches.h"
#include "sgml/messages/trace.h"

void decl_usemap() {
  md_begin(kKwUSEMAP);
  unsigned char* buffer = md_buffer();
  unsigned char map_name[512];
  int code = md_param(buffer, 1);
  md_trace(code, "1: map nm");
  bool empty = false;
  // #EMPTY is the only reserved name accepted as the map; any other gives P118.
  if (code == MD_RNI_NAME) {
    if (!keyword_is(buffer, "EMPTY")) {
      md_terminate(code, P118_KEYWORD_INVALID_ONLY_PERMITTED, name_chars(buffer), "EMPTY");
      return;
    }
    empty = true;
  } else if (code != MD_NAME) {
    md_terminate(code, P120_PARAMETER_MUST_BE_NAME);
    return;
  }
  std::memcpy(map_name, buffer, buffer[0]);
  md_subject(map_name);
  code = md_param(buffer, 1);
  md_trace(code, "2: GI or grp");
  std::vector<ElementTypeDef*> types;
  // An MDC right after the map name means that the element types are missing.
  if (code == MD_MDC) {
    md_terminate(code, P28_ONE_OR_MORE_PARAMETERS_MISSING);
    return;
  }
  // On false, the declaration has been ended and the rest of it passed over.
  if (!md_element_types(code, buffer, &types, false)) return;
  code = md_param(buffer, 1);
  md_end(code);
  ShortRefMap* map = nullptr;
  if (empty) {
    // #EMPTY uses the shared empty map. A named map that no SHORTREF has declared yet is defined
    // here, so that a later SHORTREF fills it in.
    map = empty_map();
  } else {
    map = srmap_find(map_name);
    if (map == nullptr) map = srmap_define(map_name, 33);
  }
  for (ElementTypeDef* etd : types) {
    // An element type keeps its first map. A later one is ignored, with P68 only when duplicate
    // warnings are switched on.
    if (etd->map == nullptr) {
      etd->map = map;
      if (trace_on.ent) srmap_trace("USEMAP", map, name_chars(etd->name));
    } else if (sgml_switches().duplicate_warnings)
      md_error(P68_DUPLICATE_SPECIFICATION_OCCURRED_FOR_DUPLICATE_IGNORED, name_chars(etd->name),
               nullptr);
  }
}
