// The DOCTYPE declaration: the document type name, the external identifier
// of the external subset ("*DTDENT"), and the internal subset between DSO
// and DSC, after which the external subset is read.
#include <cstring>

#include "sgml/counted.h"
#include "sgml/entities/entity.h"
#include "sgml/messages/message.h"
#include "sgml/decl/prolog.h"
#include "sgml/entities/settings.h"
#include "sgml/parser_state.h"

namespace {


void count_entity(int32_t characters) {
  auto& caps = sgml_settings().capacities;
  caps[kENTCAP].count += 1;
  caps[kENTCHCAP].count += characters;
}

}  // namespace

// md_begin opens the declaration and prolog.doctype is set before the name is read, so a DOCTYPE
// whose name fails still counts as having been seen.
void md_doctype_start() {
  md_begin(kKwDOCTYPE);
  prolog.doctype = true;
  unsigned char* buffer = md_buffer();
  // On false the declaration is abandoned. The name is counted: its first byte is the total
  // length, including that byte and the closing null, so "BOOK" is 6, 'B','O','O','K', 0 and the
  // memcpy copies all six bytes.
  if (!md_read_name(buffer, 1, "1: doc type name")) return;
  std::memcpy(prolog.doctype_name, buffer, buffer[0]);
  md_subject(prolog.doctype_name);
  include_names_define();

  int code = md_param(buffer, 1);
  md_trace(code, "2: extid or MDS");
  bool external = false;
  // Only PUBLIC or SYSTEM starts an external identifier; any other parameter that is not DSO ends
  // the declaration with P128.
  if (code == MD_NAME &&
      (keyword_is(buffer, "PUBLIC") || keyword_is(buffer, "SYSTEM"))) {
    const ExternalIdRead extid = decl_extid(buffer, prolog.doctype_name, kExtDoctype);
    code = extid.next;
    if (!extid.ok) {
      md_skip(code);
      return;
    }
    const ExternalId& id = extid.id;
    std::optional<FileList> files = entity_file_generate(id);
    if (!files) {
      md_terminate(code, P146_COULD_NOT_FIND_EXTERNAL_DOCUMENT_TYPE,
                   name_chars(prolog.doctype_name));
      return;
    }
    auto* list = static_cast<unsigned char*>(sgml_calloc(files->size() + 1));
    std::memcpy(list, files->data(), files->size());
    // The DTD entity is defined only if none exists yet; a second DOCTYPE keeps the first
    // definition and is not counted again. The count is the total length of the public and system
    // identifiers, not of the file list.
    if (entfind(kDtdEntityName.data()) == nullptr) {
      entdef(kDtdEntityName.data(), ENT_DTD, list, 0);
      int32_t n = (id.public_id ? static_cast<int32_t>(id.public_id->size()) : 0) +
                  (id.system_id ? static_cast<int32_t>(id.system_id->size()) : 0);
      count_entity(n);
    }
    external = true;
    md_trace(code, "3: MDS or EMD");
    // After the external identifier either the internal subset opens (DSO) or the declaration
    // closes (MDC).
    if (code != MD_DSO && code != MD_MDC) {
      md_terminate(code, P126_MDC_DELIMITER_EXPECTED);
      return;
    }
  } else if (code != MD_DSO) {
    md_terminate(code, P128_PUBLIC_OR_SYSTEM_OR_DSO_REQUIRED);
    return;
  }

  prolog.block = &pcb_mds;
  pcb_reset(prolog.block);
  prolog.in_subset = true;
  // With an internal subset, the external subset waits until that subset has been read;
  // external_pending records whether there is one to open then.
  if (code == MD_DSO) {
    prolog.external_pending = external;
    return;
  }
  // No internal subset: the external subset is read at once and ends the
  // declaration.
  lex_engine(&pcb_mdc);  // the ">"
  // The closing ">" must be read at the same entity level where the declaration began.
  if (entity_stack.level != md_state.level)
    md_error(P37_ENTITY_NESTING_LEVEL_OUT_OF_SYNC, nullptr, nullptr);
  prolog.external_only = true;
  prolog.external_open = true;
  EntityRecord* dtd = entfind(kDtdEntityName.data());
  // If the DTD entity is missing or cannot be opened, the declaration is finished here, restoring
  // the prolog block. Otherwise the parser stays in subset mode with external_open set.
  if (dtd == nullptr || entopen(dtd) != ENTITY_OPENED) {
    prolog.external_open = false;
    md_doctype_end();
  }
}

void md_doctype_end() {
  // On the external-only path the ">" was already consumed in md_doctype_start, so nothing more is
  // parsed. Otherwise the rest of the declaration after the internal subset is read to its end.
  if (!prolog.external_only) {
    md_begin(kKwDOCTYPE);
    md_subject(prolog.doctype_name);
    md_end(parse_md_param(md_buffer(), 1, &pcb_litp, md_buffer_size()));
  }
  // Both paths return to the prolog block and clear in_subset and external_only.
  prolog.block = &pcb_pro;
  pcb_reset(prolog.block);
  prolog.in_subset = false;
  prolog.external_only = false;
}
