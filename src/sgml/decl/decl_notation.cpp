// The NOTATION declaration: a notation name and its external identifier,
// whose lookup gives the notation's identifier list.
#include <cstring>

#include "sgml/messages/message.h"
#include "sgml/decl/prolog.h"
#include "sgml/entities/settings.h"
#include "sgml/messages/trace.h"
#include "sgml/parser_state.h"

void decl_notation() {
  md_begin(kKwNOTATION);
  unsigned char* buffer = md_buffer();
  unsigned char name[512];
  if (!md_read_name(buffer, 1, "1: name")) return;
  // Copied because buffer is reused by the parameters that follow.
  std::memcpy(name, buffer, buffer[0]);
  md_subject(name);
  int code = md_param(buffer, 1);
  md_trace(code, "2: extid");
  // Only a PUBLIC or SYSTEM keyword can start the external identifier. Anything else gives P29 and
  // ends the declaration.
  if (code != MD_NAME || !(keyword_is(buffer, "PUBLIC") || keyword_is(buffer, "SYSTEM"))) {
    md_terminate(code, P29_PUBLIC_OR_SYSTEM_REQUIRED);
    return;
  }
  const ExternalIdRead extid = decl_extid(buffer, name, kExtNotation);
  code = extid.next;
  if (!extid.ok) {
    md_skip(code);
    return;
  }
  const ExternalId& id = extid.id;
  std::optional<FileList> files = entity_file_generate(id);
  // A missing file is reported, but the notation is still declared, with an empty list.
  if (!files) md_error(P149_COULD_NOT_FIND_EXTERNAL_NOTATION, name_chars(name), nullptr);
  md_end(code);
  NotationRecord* n = notation_find(name);
  // A record without an identifier list counts as not yet declared; otherwise the first
  // declaration is kept. md_end has already run, so nothing is left to pass over.
  if (n != nullptr && n->identifiers != nullptr) {
    md_error(P56_DUPLICATE_SPECIFICATION_OCCURRED_FOR_DUPLICATE_IGNORED, name_chars(name), nullptr);
    return;
  }
  n = notation_define(name);
  // Declared: the identifier list is set (empty when nothing was found).
  std::string list = files ? *files : std::string(1, '\0');
  n->identifiers = static_cast<char*>(sgml_calloc(list.size() + 1));
  std::memcpy(n->identifiers, list.data(), list.size());
  auto& caps = sgml_settings().capacities;
  caps[kNOTCAP].count += 1;
  if (trace_on.dcn) trace_dcn(n, n->attributes, name_chars(n->name), n->identifiers);
  // NOTCHCAP counts the characters of the public and system identifiers, and an absent one adds 0.
  caps[kNOTCHCAP].count += (id.public_id ? static_cast<int32_t>(id.public_id->size()) : 0) +
                           (id.system_id ? static_cast<int32_t>(id.system_id->size()) : 0);
}
